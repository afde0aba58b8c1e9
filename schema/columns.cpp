// The column-addition family and the clean-up of zero-quantity calculation lines. Every call
// works on its own connection to dbpath; the query is released before its connection.
#include <functional>

#include "env/support.h"
#include "schema/steps.h"

namespace velmor {

namespace {

// Probes the table for the column (letters a to z compared without case). When it is missing,
// runs `add` on the probe's query after closing it and answers true.
bool addWhenMissing(const Steps& steps, const std::string& table, const std::string& column,
                    const std::function<void(db::Query&)>& add) {
  auto connection = steps.connectDbpath();
  db::Query query(connection.get());
  query.close();
  query.clearSql();
  query.addSql("SELECT * from " + table + " ;");
  query.open();
  if (query.fieldIndex(column)) return false;
  query.close();
  add(query);
  return true;
}

std::string additionStatement(const std::string& table, const std::string& column,
                              const std::string& type, const std::string& defaultValue,
                              const std::string& constraint) {
  return "ALTER TABLE " + table + " ADD " + column + " " + type + " DEFAULT " + defaultValue + " " +
         constraint + ";";
}

void runThroughQuery(db::Query& query, const std::string& statement) {
  query.clearSql();
  query.addSql(statement);
  query.execute();
}

std::string missingLine(const std::string& column) {
  return "Potrebno Dodavanje polja <" + column + "> !";
}

}  // namespace

void Steps::addfields(const std::string& table, const std::string& column, const std::string& type,
                      const std::string& defaultValue, const std::string& constraint) {
  addfields(table, column, type, defaultValue, constraint, defaultValue);
}

void Steps::addfields(const std::string& table, const std::string& column, const std::string& type,
                      const std::string& defaultValue, const std::string& constraint,
                      const std::string& shownDefault) {
  poruka(table + "-" + column + "-" + type + "-" + shownDefault + "-" + constraint);
  const std::string statement = additionStatement(table, column, type, defaultValue, constraint);
  const std::string shown = additionStatement(table, column, type, shownDefault, constraint);
  addWhenMissing(*this, table, column, [&](db::Query& query) {
    try {
      runThroughQuery(query, statement);
    } catch (const db::Error& error) {
      if (shown == statement) throw;
      throw db::Error(error.what(), shown);  // a refusal must not carry the secret either
    }
    env::writelog("Tform2.addfield(" + shown + ")");
  });
}

void Steps::addfieldsilent(const std::string& table, const std::string& column,
                           const std::string& type, const std::string& defaultValue,
                           const std::string& constraint) {
  // Despite its name it logs exactly like addfields.
  addfields(table, column, type, defaultValue, constraint);
}

void Steps::addfield(const std::string& table, const std::string& column, const std::string& type,
                     const std::string& defaultValue, const std::string& constraint) {
  addWhenMissing(*this, table, column, [&](db::Query& query) {
    poruka(missingLine(column));
    runThroughQuery(query, additionStatement(table, column, type, defaultValue, constraint));
  });
}

void Steps::addfieldc(const std::string& table, const std::string& column,
                      const std::string& expression, const std::string& note1,
                      const std::string& note2) {
  poruka("COMPUTED : " + table + "-" + column + "-" + expression + "-" + note1 + "-" + note2);
  addWhenMissing(*this, table, column, [&](db::Query& query) {
    poruka(missingLine(column));
    runThroughQuery(query,
                    "ALTER TABLE " + table + " ADD " + column + " COMPUTED BY " + expression + ";");
    runThroughQuery(query, " COMMIT ;");
  });
}

void Steps::clrnula() {
  poruka(" CLRNULA ");
  auto connection = connectDbpath();
  db::Query query(connection.get());
  query.close();
  query.clearSql();
  query.addSql("select * FROM nkalkula where (kolicina=0) ;");
  query.open();
  // Once drazlika exists, a zero-quantity line with a price difference is kept.
  const bool hasDifference = query.fieldIndex("drazlika").has_value();
  query.close();
  runThroughQuery(query, hasDifference ? "delete FROM nkalkula where (kolicina=0) and (drazlika=0);"
                                       : "delete FROM nkalkula where (kolicina=0);");
}

}  // namespace velmor
