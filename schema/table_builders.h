// What the rows of the table creators are written with: the column builders and the standard
// texts of the table, generator and trigger lines.
#pragma once

#include <string>
#include <utility>

#include "schema/creation.h"

namespace velmor {

// A column with a default and NOT NULL.
inline ColumnDef notNull(std::string name, std::string type, std::string defaultValue) {
  ColumnDef column;
  column.name = std::move(name);
  column.type = std::move(type);
  column.defaultValue = std::move(defaultValue);
  column.notNull = true;
  return column;
}

// A column with a default, NOT NULL and COLLATE UTF8.
inline ColumnDef notNullUtf8(std::string name, std::string type, std::string defaultValue) {
  ColumnDef column = notNull(std::move(name), std::move(type), std::move(defaultValue));
  column.collateUtf8 = true;
  return column;
}

// A column with a default that may be null.
inline ColumnDef nullable(std::string name, std::string type, std::string defaultValue) {
  ColumnDef column = notNull(std::move(name), std::move(type), std::move(defaultValue));
  column.notNull = false;
  return column;
}

// A computed column; the expression with its parentheses.
inline ColumnDef computed(std::string name, std::string expression) {
  ColumnDef column;
  column.name = std::move(name);
  column.computedBy = std::move(expression);
  return column;
}

// The long forms.
inline std::string longTableLine(const std::string& name) {
  return "KREIRANA JE TABELA " + name +
         " - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA DOSTUPNA.";
}
inline std::string longGeneratorLine(const std::string& name) {
  return "GENERISANJE " + name + " GENERATORA - KRAJ !!!";
}
// Some creators name the trigger in their line ("TRIGERA"), some do not.
enum class TriggerWord { With, Without };
inline std::string longTriggerLine(const std::string& name, TriggerWord word = TriggerWord::With) {
  return "GENERISANJE " + name + (word == TriggerWord::With ? " TRIGERA" : "") + " - KRAJ !!!";
}

// The table, generator and trigger lines of a member in the long form, with its table name,
// all to one place.
inline void longLines(TableMember& member, Sink sink, TriggerWord word = TriggerWord::With) {
  member.tableLine = {sink, longTableLine(member.table)};
  member.generatorLine = {sink, longGeneratorLine(member.table)};
  member.triggerLine = {sink, longTriggerLine(member.table, word)};
}

// The short forms.
inline std::string shortTableLine(const std::string& name) {
  return "Tabela " + name + " kreirana. Pokreni ponovo program.";
}
inline std::string shortGeneratorLine(const std::string& generator) {
  return generator + " generator";
}
inline std::string shortTriggerLine(const std::string& trigger) {
  return "Triger " + trigger + " napravljen ";
}

// The usual catalogue-order member: two connections, first text set, "COMMIT;" after the table,
// its table, generator and trigger lines in the long form to one place.
inline TableMember catalogueMember(std::string procedure, std::string table, std::string startLine,
                                   Sink linesTo, TriggerWord word = TriggerWord::With) {
  TableMember m;
  m.procedure = std::move(procedure);
  m.table = std::move(table);
  m.order = CreationOrder::Catalogue;
  m.connections = 2;
  m.textSet = TextSet::First;
  m.commitAfterTable = true;
  m.startLine = std::move(startLine);
  longLines(m, linesTo, word);
  return m;
}

// A select-probe member: second text set, "COMMIT;" after the table and after the trigger,
// generator, trigger and closing lines in the short form to the log list, no table line.
inline TableMember selectProbeMember(std::string procedure, std::string table,
                                     std::string probeTable, std::string startLine) {
  TableMember m;
  m.procedure = std::move(procedure);
  m.table = std::move(table);
  m.probeTable = std::move(probeTable);
  m.order = CreationOrder::SelectProbe;
  m.connections = 2;
  m.textSet = TextSet::Second;
  m.commitAfterTable = true;
  m.commitAfterTrigger = true;
  m.startLine = std::move(startLine);
  m.generatorLine = {Sink::List, shortGeneratorLine(m.table + "_GEN")};
  m.triggerLine = {Sink::List, shortTriggerLine(m.table + "_ID")};
  m.closingLine = {Sink::List, shortTableLine(m.table)};
  return m;
}

}  // namespace velmor
