// The VAT-return annex and fiscal-journal tables, and the sending of the annex's seed rows.
#include "db/fb.h"
#include "env/support.h"
#include "schema/popdv.h"
#include "schema/steps.h"
#include "schema/table_builders.h"
#include "schema/tables.h"
#include "schema/type_change.h"

namespace velmor {
namespace {

// Asks the settings file's database, the one runsql reaches, whether it has the table.
bool settingsDatabaseHasTable(const std::string& table) {
  // Opens its own connection to the settings database on every call; the query is closed before
  // the result is returned, and the connection ends with the function.
  db::Connection connection;
  env::connectSettingsDatabase(connection);
  db::Query query(&connection);
  // Compares the name exactly with RDB$RELATION_NAME, where unquoted names are stored in upper
  // case, so the caller passes PROMETR in capitals.
  query.addSql("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" + table +
               "' ;");
  query.open();
  // Any returned row means the table exists; no row means it has not been created yet.
  const bool present = query.rowCount() > 0;
  query.close();
  return present;
}

// The fiscal receipts' document numbers grew to 30 characters. PROMETR is created only later
// in the upgrade (from databaseupgrade); changing it before it exists would stop every run
// here, so its change waits for the table.
void widenTurnoverDocumentNumbers(Steps& steps) {
  // PROMET is widened without a check, because runsqlTypeChange itself leaves the change out when
  // BRDOK is already longer than 30.
  runsqlTypeChange(steps, "ALTER TABLE PROMET ALTER COLUMN BRDOK TYPE VARCHAR(30) ;");
  if (settingsDatabaseHasTable("PROMETR")) {
    runsqlTypeChange(steps, "ALTER TABLE PROMETR ALTER COLUMN BRDOK TYPE VARCHAR(30) ;");
  }
}

TableMember crtpopdv() {
  TableMember m = selectProbeMember("crtpopdv", "POPDV", "popdv", "CrtPOPDV ");
  // Besides AOP, RB, OPIS and FORMA, POPDV has four text columns and four numeric value columns.
  m.columns = {
      notNullUtf8("AOP", "VARCHAR(4)", "'0000'"), notNullUtf8("RB", "VARCHAR(10)", "'1'"),
      notNullUtf8("OPIS", "VARCHAR(510)", "'.'"), notNullUtf8("C1", "VARCHAR(20)", "'0'"),
      notNullUtf8("C2", "VARCHAR(20)", "'0'"),    notNullUtf8("C3", "VARCHAR(20)", "'0'"),
      notNullUtf8("C4", "VARCHAR(20)", "'0'"),    notNull("N1", "NUMERIC(18,2)", "0"),
      notNull("N2", "NUMERIC(18,2)", "0"),        notNull("N3", "NUMERIC(18,2)", "0"),
      notNull("N4", "NUMERIC(18,2)", "0"),        notNullUtf8("FORMA", "VARCHAR(510)", "'.'"),
  };
  return m;
}

TableMember crtjurnal() {
  // JURNAL and JPAROVI send their log lines to Sink::File, not to the list as the point-of-sale
  // tables do.
  TableMember m = catalogueMember("crtjurnal", "JURNAL", "CrtJURNAL ", Sink::File);
  m.columns = {
      notNull("INTRN", "INTEGER", "0"),
      notNullUtf8("BRFRN", "VARCHAR(50)", "'0'"),
      notNull("DATUM", "DATE", "'2022-01-01'"),
      notNullUtf8("VREME", "VARCHAR(20)", "'.'"),
      notNullUtf8("TIPRN", "VARCHAR(25)", "'Promet'"),
      notNullUtf8("VRSTARN", "VARCHAR(25)", "'Prodaja'"),
      notNullUtf8("OPERATER", "VARCHAR(20)", "'Operater'"),
      notNull("UKIZNOS", "NUMERIC(18,2)", "0"),
      notNull("GOTOVINA", "NUMERIC(18,2)", "0"),
      notNull("PDVV", "NUMERIC(18,2)", "0"),
      notNull("PDVN", "NUMERIC(18,2)", "0"),
      notNull("OSNPDVV", "NUMERIC(18,2)", "0"),
      notNull("OSNPDVN", "NUMERIC(18,2)", "0"),
      notNullUtf8("OBJEKAT", "VARCHAR(20)", "'MP'"),
      notNullUtf8("KASA", "VARCHAR(20)", "'KASA1'"),
      notNullUtf8("DT", "VARCHAR(30)", "'DT'"),
      notNullUtf8("KUPACID", "VARCHAR(20)", "'RS'"),
      notNullUtf8("KUPACOPIS", "VARCHAR(40)", "'.'"),
      notNullUtf8("PROVERA", "VARCHAR(40)", "'OK'"),
      notNullUtf8("SENDFILE", "VARCHAR(70)", "'.'"),
      notNullUtf8("RESPONCE", "VARCHAR(70)", "'.'"),
  };
  // The widening of PROMET and PROMETR rides on JURNAL's further steps, so it runs wherever those
  // steps run.
  m.further = [](Steps& steps) { widenTurnoverDocumentNumbers(steps); };
  return m;
}

TableMember crtJPAROVI() {
  TableMember m = catalogueMember("crtJPAROVI", "JPAROVI", "CrtJPAROVI ", Sink::File);
  m.columns = {
      notNull("DATUM", "DATE", "'2022-01-01'"),      notNullUtf8("VREME", "VARCHAR(20)", "'.'"),
      notNullUtf8("UPISAN", "VARCHAR(20)", "'0'"),   notNullUtf8("SENDFILE", "VARCHAR(70)", "'.'"),
      notNullUtf8("RESPONCE", "VARCHAR(70)", "'.'"),
  };
  return m;
}

}  // namespace

std::vector<TableMember> vatTables() { return {crtpopdv(), crtjurnal(), crtJPAROVI()}; }

// Sends each line of memo3Text as its own statement on a dbpath connection, so every line must be
// a complete statement. For example, the text A CR LF B LF sends A, then B; the final LF leaves
// start at the text's size and ends the loop.
void FILLPOPDV(const Steps& steps, const std::string& memo3Text) {
  auto connection = steps.connectDbpath();
  std::size_t start = 0;
  while (start < memo3Text.size()) {
    std::size_t end = memo3Text.find('\n', start);
    if (end == std::string::npos) end = memo3Text.size();
    std::string line = memo3Text.substr(start, end - start);
    // Strips one trailing CR, so CR LF line ends send the same statement text as LF ones; blank
    // lines are then skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) connection->executeDirect(line);
    // Without a final newline, end equals the size and start becomes the size plus one, which also
    // ends the loop.
    start = end + 1;
  }
}

}  // namespace velmor
