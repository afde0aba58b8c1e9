// The connection recipe and the one-statement services. Each service opens a connection of
// its own to the settings file's database, does one thing and releases it again.
#include "env/support.h"

namespace velmor::env {

namespace {

// Characters, not bytes: the texts are UTF-8.
std::size_t characterCount(const std::string& text) {
  // Counts every byte except UTF-8 continuation bytes (10xxxxxx), so each character is counted
  // once: "Š" takes two bytes but adds only one.
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

void connectionSetup(db::Connection& connection, const std::string& database) {
  connection.properties.push_back("codepage=UTF8");
  connection.database = database;
  connection.libraryLocation = con_lib();
  connection.password = adminPassword();
  connection.user = "SYSDBA";
  connection.protocol = "firebird-2.5";
}

// The database comes from line two of the settings file, which con_database creates first when it
// is missing. A failed connect is thrown again with its own message plus a hint to fix that line.
void connectSettingsDatabase(db::Connection& connection) {
  connectionSetup(connection, con_database());
  try {
    connection.connect();
  } catch (const db::Error& error) {
    throw db::Error(std::string(error.what()) +
                        "\nPutanja baze je upisana u drugom redu fajla connection.ini: ako nije "
                        "ispravna, ispravite taj red.",
                    error);
  }
}

// The " ;" ending is added here, so callers pass the statement without one.
void runsql(const std::string& statement) {
  db::Connection connection;
  connectSettingsDatabase(connection);
  connection.executeDirect(statement + " ;");
}

// Each statement gets the same " ;" ending, and the whole list is handed to executeTogether in a
// single call.
void runsqlTogether(const std::vector<std::string>& statements) {
  db::Connection connection;
  connectSettingsDatabase(connection);
  std::vector<std::string> texts;
  for (const std::string& statement : statements) texts.push_back(statement + " ;");
  connection.executeTogether(texts);
}

std::string getvalue(const std::string& table, const std::string& field,
                     const std::string& condition) {
  db::Connection connection;
  connectSettingsDatabase(connection);

  std::string upperCondition = db::upperAscii(condition);
  std::string upperField = db::upperAscii(field);
  // Declared after the connection, so it is released first.
  db::Query query(&connection);
  query.clearSql();
  query.addSql("select * from " + table);
  // FIRST and LAST only choose the row to read. Any other condition of at least four characters
  // becomes the where clause in its upper-cased form. Shorter ones, such as "" or "id", filter
  // nothing and select the whole table.
  if (upperCondition != "FIRST" && upperCondition != "LAST" &&
      characterCount(upperCondition) >= 4) {
    query.addSql(" where " + upperCondition);
  }
  query.addSql(" ");
  query.addSql(";");
  query.open();

  // Stays "-1" when there is no row or no column has the wanted name. Names are compared in ASCII
  // upper case, and the last column that matches wins.
  std::string result = "-1";
  if (query.rowCount() > 0) {
    if (upperCondition == "LAST") {
      query.last();
    } else if (upperCondition == "FIRST") {
      query.first();
    }
    for (int i = 0; i < query.fieldCount(); ++i) {
      if (db::upperAscii(query.fieldName(i)) == upperField) result = query.fieldText(i);
    }
  }
  query.close();
  return result;
}

// The table and field names are compared exactly as given against the stored names. Relations
// whose names begin with MON$ or RDB$ are left out.
bool fieldexists(const std::string& table, const std::string& field) {
  db::Connection connection;
  connectSettingsDatabase(connection);

  db::Query query(&connection);
  query.clearSql();
  query.addSql("SELECT a.RDB$FIELD_NAME as fld, a.RDB$RELATION_NAME as tab ");
  query.addSql("FROM RDB$RELATION_FIELDS a where  ");
  query.addSql("(not (RDB$RELATION_NAME like 'MON$%') )   ");
  query.addSql(" and (not (RDB$RELATION_NAME like 'RDB$%') )    ");
  query.addSql(" and (RDB$RELATION_NAME ='" + table + "')     ");
  query.addSql(" and (RDB$FIELD_NAME='" + field + "')       ");
  query.addSql(" order by RDB$RELATION_NAME ");
  query.open();
  bool exists = query.rowCount() > 0;
  query.close();
  return exists;
}

}  // namespace velmor::env
