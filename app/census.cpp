/*
 * Reads what a database holds and tells whether a copy holds as much. takeCensus reads the
 * shutdown mode, counts the rows of each user table (views and external tables left out) and
 * collects the active user indexes, reusing one query throughout. incompleteness checks the
 * candidate against the original in that order and reports only the first difference. Tables or
 * indexes found only in the candidate are never reported.
 */
#include "app/census.h"

#include <string>
#include <vector>

namespace velmor {

namespace {

std::string quotedName(const std::string& name) {
  std::string out = "\"";
  // Quotes are doubled, so a"b becomes "a""b".
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::vector<std::string> column(db::Query& query, const std::string& select) {
  query.setSql({select});
  query.open();
  std::vector<std::string> values;
  for (; !query.eof(); query.next()) values.push_back(query.fieldText(0));
  query.close();
  return values;
}

std::string single(db::Query& query, const std::string& select) {
  const std::vector<std::string> values = column(query, select);
  // No row, or several rows, raise db::Error carrying the statement.
  if (values.size() != 1) throw db::Error("Upit nije vratio jedan red.", select);
  return values.front();
}

}  // namespace

int shutdownMode(db::Connection& connection) {
  db::Query query(&connection);
  return std::stoi(single(query, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"));
}

Census takeCensus(db::Connection& connection, const std::function<void()>& whileCounting) {
  Census census;
  census.shutdownMode = shutdownMode(connection);
  db::Query query(&connection);
  for (const std::string& table :
       column(query,
              "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE "
              "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL AND "
              "RDB$EXTERNAL_FILE IS NULL")) {
    // Runs before each table's count, and never when there are no user tables.
    if (whileCounting) whileCounting();
    census.rows[table] = std::stoll(single(query, "SELECT COUNT(*) FROM " + quotedName(table)));
  }
  for (const std::string& index :
       column(query,
              "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
              "AND COALESCE(RDB$INDEX_INACTIVE, 0) = 0")) {
    census.activeIndexes.insert(index);
  }
  return census;
}

std::string shutdownText(int mode) {
  // Any mode other than 1 or 2 reads as full.
  return std::string("u režimu gašenja (") +
         (mode == 1   ? "multi"
          : mode == 2 ? "single"
                      : "full") +
         " shutdown)";
}

std::string incompleteness(const Census& original, const Census& candidate) {
  // A shut-down candidate fails before any count is compared.
  if (candidate.shutdownMode != 0) return shutdownText(candidate.shutdownMode);
  // Tables are checked in the map's key order, so the first table in that order that differs is
  // reported.
  for (const auto& [table, count] : original.rows) {
    auto found = candidate.rows.find(table);
    if (found == candidate.rows.end()) return "nedostaje tabela " + table;
    if (found->second != count) {
      return "tabela " + table + " ima " + std::to_string(found->second) + " redova umesto " +
             std::to_string(count);
    }
  }
  for (const std::string& index : original.activeIndexes) {
    if (candidate.activeIndexes.count(index) == 0) return "indeks " + index + " nije aktivan";
  }
  // An empty text means the copy is complete.
  return {};
}

}  // namespace velmor
