// The table-creation family as data: one engine walks a member's row.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmor {

class Steps;

enum class CreationOrder { Catalogue, GeneratorFirst, SharedConnection, SelectProbe, Empty };
enum class TextSet { First, Second };

// Where a log text goes.
enum class Sink { None, List, File, Box };

struct LogText {
  Sink sink = Sink::None;
  std::string text;
};

// One column of a CREATE TABLE statement after the identity column ID. Written as
// " NAME TYPE [DEFAULT d] [NOT NULL] [COLLATE UTF8],", or " NAME COMPUTED BY expr,".
struct ColumnDef {
  std::string name;
  std::string type;          // as the statement writes it, e.g. "VARCHAR(10)", "Numeric(18,2)"
  std::string defaultValue;  // as the statement writes it ("0", "'.'", "'TODAY'"); empty: none
  bool notNull = false;
  bool collateUtf8 = false;
  std::string computedBy;  // expression with its parentheses; non-empty: a computed column
};

struct TableMember {
  std::string procedure;   // "crtracun"
  std::string table;       // as the statements write it: "RACUNI", "prometr"
  std::string constraint;  // empty: "PK_" + table
  CreationOrder order = CreationOrder::Catalogue;
  // catalogue order: 1 (all on one), 2 (table; generator and trigger), 3 (one each).
  // The other orders have their fixed pattern.
  int connections = 2;
  // crtfnalog: re-establish the connection between the table and the trigger step.
  bool reconnectBeforeTrigger = false;
  TextSet textSet = TextSet::First;
  bool commitAfterTable = false;
  bool commitAfterTrigger = false;

  std::string startLine;  // always to the log list
  LogText tableLine;
  LogText generatorLine;
  LogText triggerLine;
  LogText closingLine;  // select-probe order only

  // A line written on every call: right after the first query is made, or after the identity
  // steps and before the further steps.
  enum class FixedPlace { AfterQuery, BeforeFurther };
  LogText fixedLine;
  FixedPlace fixedPlace = FixedPlace::BeforeFurther;

  std::vector<ColumnDef> columns;

  // Run after the identity steps on every call.
  std::function<void(Steps&)> further;

  // Select-probe order: the table name as the probe's "select * from " line writes it
  // ("racuni" for RACUNI, "NKALKF" for NKALKF); empty: table.
  std::string probeTable;
};

// Every member, looked up by procedure name; null when unknown.
const TableMember* findMember(const std::string& procedure);
const std::vector<const TableMember*>& allMembers();

// The CREATE TABLE statement's lines for a member.
std::vector<std::string> createTableLines(const TableMember& member);

// The catalogue probe's one line for an object, named in upper case as the catalogue holds it.
enum class Probe { Table, Generator, Trigger };
std::string probeLine(Probe probe, TextSet set, const std::string& name);
// The select probe's three lines, the table spelled as given.
std::vector<std::string> selectProbeLines(const std::string& table);
// The identity trigger's statement, the table spelled as given.
std::string triggerStatement(TextSet set, const std::string& table);

}  // namespace velmor
