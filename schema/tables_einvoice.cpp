#include "schema/tables.h"

namespace velmor {
namespace {

ColumnDef notNull(std::string name, std::string type, std::string defaultValue) {
  ColumnDef column;
  column.name = std::move(name);
  column.type = std::move(type);
  column.defaultValue = std::move(defaultValue);
  column.notNull = true;
  return column;
}

ColumnDef notNullUtf8(std::string name, std::string type, std::string defaultValue) {
  ColumnDef column = notNull(std::move(name), std::move(type), std::move(defaultValue));
  column.collateUtf8 = true;
  return column;
}

// Reported in the log file, not in the log list.
void longLinesToFile(TableMember& m, const std::string& name) {
  m.tableLine = {Sink::File, "KREIRANA JE TABELA " + name +
                                 " - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA "
                                 "POSTALA DOSTUPNA."};
  m.generatorLine = {Sink::File, "GENERISANJE " + name + " GENERATORA - KRAJ !!!"};
  m.triggerLine = {Sink::File, "GENERISANJE " + name + " - KRAJ !!!"};
}

TableMember crtxmlref() {
  TableMember m;
  m.procedure = "crtxmlref";
  m.table = "XMLREF";
  m.order = CreationOrder::Catalogue;
  m.connections = 2;
  m.textSet = TextSet::First;
  m.commitAfterTable = true;
  m.startLine = "crtxmlref.";
  longLinesToFile(m, "XMLREF");
  m.columns = {
      notNullUtf8("BRDOK", "VARCHAR(10)", "'0'"),
      notNullUtf8("PORUCBENICA", "VARCHAR(20)", "'0'"),
      notNull("PORUCBENICA_DAT", "DATE", "'2000-01-01'"),
      notNullUtf8("OTPREMNICA", "VARCHAR(20)", "'0'"),
      notNull("OTPREMNICA_DAT", "DATE", "'2000-01-01'"),
      notNullUtf8("ISPORUKA_GLN", "VARCHAR(20)", "'0'"),
      notNull("ISPORUKA_DAT", "DATE", "'2000-01-01'"),
      notNullUtf8("ISPORUKA_ULICA", "VARCHAR(50)", "'BULEVAR '"),
      notNullUtf8("ISPORUKA_GRAD", "VARCHAR(50)", "'VUDEDAZI'"),
      notNullUtf8("ISPORUKA_BRPOST", "VARCHAR(20)", "'16000'"),
      notNullUtf8("ISPORUKA_OBJEKAT", "VARCHAR(50)", "'Market'"),
  };
  return m;
}

TableMember crtavansref() {
  TableMember m;
  m.procedure = "crtavansref";
  m.table = "AVANSREF";
  m.constraint = "PK_AVANS";
  m.order = CreationOrder::Catalogue;
  m.connections = 1;
  m.textSet = TextSet::First;
  m.commitAfterTable = true;
  m.startLine = "crtavansref.";
  longLinesToFile(m, "AVANSREF");
  m.columns = {
      notNullUtf8("AVANS_REFFAK", "VARCHAR(10)", "''"),
      notNullUtf8("AVANS_REFAV", "VARCHAR(10)", "''"),
      notNullUtf8("AVANS_REFSIFART", "VARCHAR(10)", "''"),
      notNull("AVANS_REFPRVREDP", "NUMERIC(12,2)", "0"),
  };
  return m;
}

TableMember crtjob() {
  TableMember m;
  m.procedure = "crtjob";
  m.table = "JOB";
  m.order = CreationOrder::Catalogue;
  m.connections = 2;
  m.textSet = TextSet::First;
  m.commitAfterTable = true;
  m.startLine = "crtjob.";
  longLinesToFile(m, "JOB");
  m.columns = {
      notNullUtf8("USERNAME", "VARCHAR(20)", "'Ghost'"),
      notNull("JOBDATE", "DATE", "'2000-01-01'"),
      notNullUtf8("JOBENTRY", "VARCHAR(8)", "'00:00:00'"),
      notNullUtf8("JOBOUT", "VARCHAR(8)", "'00:00:00'"),
      notNull("JOBAPPEND", "NUMERIC(12,0)", "0"),
      notNull("JOBCHANGED", "NUMERIC(12,0)", "0"),
      notNull("JOBDEL", "NUMERIC(12,0)", "0"),
      notNull("JOBUSERID", "NUMERIC(12,0)", "0"),
  };
  return m;
}

// Kept as a step of the upgrade; it does nothing.
TableMember crtvsef() {
  TableMember m;
  m.procedure = "crtvsef";
  m.order = CreationOrder::Empty;
  m.connections = 0;
  return m;
}

}  // namespace

std::vector<TableMember> eInvoiceTables() {
  return {crtxmlref(), crtavansref(), crtjob(), crtvsef()};
}

}  // namespace velmor
