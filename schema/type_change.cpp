/*
 * Keeps text type changes from shortening a column. parse reads the table, the column and the
 * length from an ALTER statement, textLength reads the column's present length from the system
 * tables, and wouldShorten compares the two. sqlexesTypeChange checks against a dbpath connection
 * and runsqlTypeChange against the settings database. Each one sends the statement only when it
 * would not shorten the column, and otherwise logs the skipped line.
 */
#include "schema/type_change.h"

#include <regex>

#include "env/support.h"
#include "schema/steps.h"

namespace velmor {
namespace typechange {

std::optional<TextTypeChange> parse(const std::string& statement) {
  // For example, the statement alter table PROMET alter column BRDOK type varchar(30) ; yields
  // PROMET, BRDOK and 30. The whole string must match, and the limit of five digits keeps stoi
  // within int.
  static const std::regex pattern(
      R"(^\s*ALTER\s+TABLE\s+([A-Za-z][A-Za-z0-9_$]*)\s+ALTER\s+(?:COLUMN\s+)?)"
      R"(([A-Za-z][A-Za-z0-9_$]*)\s+TYPE\s+(?:CHAR|VARCHAR)\s*\(\s*([0-9]{1,5})\s*\)[\s;]*$)",
      std::regex::ECMAScript | std::regex::icase);
  std::smatch match;
  if (!std::regex_match(statement, match, pattern)) return std::nullopt;
  return TextTypeChange{match[1].str(), match[2].str(), std::stoi(match[3].str())};
}

std::optional<int> textLength(db::Connection& connection, const std::string& table,
                              const std::string& column) {
  db::Query query(&connection);
  // The names are plain identifiers (see parse); unquoted names are stored in upper case.
  query.addSql("SELECT f.RDB$FIELD_TYPE, f.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS r ");
  query.addSql("JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE ");
  query.addSql("WHERE r.RDB$RELATION_NAME = '" + db::upperAscii(table) +
               "' AND r.RDB$FIELD_NAME = '" + db::upperAscii(column) + "'");
  query.open();
  std::optional<int> length;
  constexpr int kChar = 14;
  constexpr int kVarchar = 37;
  // Other column types or a NULL length leave the result empty, so wouldShorten lets the statement
  // through.
  if (query.rowCount() > 0 && !query.fieldIsNull(1)) {
    const int type = std::stoi(query.fieldText(0));
    if (type == kChar || type == kVarchar) length = std::stoi(query.fieldText(1));
  }
  query.close();
  return length;
}

bool wouldShorten(db::Connection& connection, const std::string& statement) {
  const std::optional<TextTypeChange> change = parse(statement);
  if (!change) return false;
  const std::optional<int> present = textLength(connection, change->table, change->column);
  // Equal lengths do not count as shortening: a column of 30 and a request for 30 returns false,
  // while a column of 40 and a request for 30 returns true.
  return present && *present > change->length;
}

std::string skippedLine(const std::string& column) {
  return "Polje <" + column + "> je već duže od traženog tipa - izmena preskočena";
}

}  // namespace typechange

void sqlexesTypeChange(Steps& steps, const std::string& statement) {
  bool shortens = false;
  {
    auto connection = steps.connectDbpath();
    shortens = typechange::wouldShorten(*connection, statement);
  }
  if (!shortens) {
    steps.sqlexes(statement);
    return;
  }
  steps.poruka(statement);
  // parse cannot fail here, because shortens is only true after parse has succeeded.
  steps.poruka(typechange::skippedLine(typechange::parse(statement)->column));
}

void runsqlTypeChange(Steps& steps, const std::string& statement) {
  db::Connection connection;
  env::connectSettingsDatabase(connection);
  if (typechange::wouldShorten(connection, statement)) {
    steps.poruka(typechange::skippedLine(typechange::parse(statement)->column));
    return;
  }
  connection.executeDirect(statement + " ;");
}

}  // namespace velmor
