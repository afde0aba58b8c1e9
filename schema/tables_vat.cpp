// The VAT-return annex and fiscal-journal tables, and the sending of the annex's seed rows.
#include "db/fb.h"
#include "env/support.h"
#include "schema/popdv.h"
#include "schema/steps.h"
#include "schema/tables.h"
#include "schema/type_change.h"

namespace velmor {
namespace {

ColumnDef column(std::string name, std::string type, std::string defaultValue) {
  ColumnDef c;
  c.name = std::move(name);
  c.type = std::move(type);
  c.defaultValue = std::move(defaultValue);
  c.notNull = true;
  return c;
}

ColumnDef utf8Column(std::string name, std::string type, std::string defaultValue) {
  ColumnDef c = column(std::move(name), std::move(type), std::move(defaultValue));
  c.collateUtf8 = true;
  return c;
}

// The fiscal-journal creators write their object lines to the log file.
TableMember journalMember(std::string procedure, std::string table, std::string startLine) {
  TableMember m;
  m.procedure = std::move(procedure);
  m.table = std::move(table);
  m.order = CreationOrder::Catalogue;
  m.connections = 2;
  m.textSet = TextSet::First;
  m.commitAfterTable = true;
  m.startLine = std::move(startLine);
  m.tableLine = {Sink::File, "KREIRANA JE TABELA " + m.table +
                                 " - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA "
                                 "DOSTUPNA."};
  m.generatorLine = {Sink::File, "GENERISANJE " + m.table + " GENERATORA - KRAJ !!!"};
  m.triggerLine = {Sink::File, "GENERISANJE " + m.table + " TRIGERA - KRAJ !!!"};
  return m;
}

// Asks the settings file's database, the one runsql reaches, whether it has the table.
bool settingsDatabaseHasTable(const std::string& table) {
  db::Connection connection;
  env::connectSettingsDatabase(connection);
  db::Query query(&connection);
  query.addSql("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = '" + table +
               "' ;");
  query.open();
  const bool present = query.rowCount() > 0;
  query.close();
  return present;
}

// The fiscal receipts' document numbers grew to 30 characters. PROMETR is created only later
// in the upgrade (from databaseupgrade); changing it before it exists would stop every run
// here, so its change waits for the table.
void widenTurnoverDocumentNumbers(Steps& steps) {
  runsqlTypeChange(steps, "ALTER TABLE PROMET ALTER COLUMN BRDOK TYPE VARCHAR(30) ;");
  if (settingsDatabaseHasTable("PROMETR")) {
    runsqlTypeChange(steps, "ALTER TABLE PROMETR ALTER COLUMN BRDOK TYPE VARCHAR(30) ;");
  }
}

TableMember crtpopdv() {
  TableMember m;
  m.procedure = "crtpopdv";
  m.table = "POPDV";
  m.probeTable = "popdv";
  m.order = CreationOrder::SelectProbe;
  m.connections = 2;
  m.textSet = TextSet::Second;
  m.commitAfterTable = true;
  m.commitAfterTrigger = true;
  m.startLine = "CrtPOPDV ";
  m.generatorLine = {Sink::List, "POPDV_GEN generator"};
  m.triggerLine = {Sink::List, "Triger POPDV_ID napravljen "};
  m.closingLine = {Sink::List, "Tabela POPDV kreirana. Pokreni ponovo program."};
  m.columns = {
      utf8Column("AOP", "VARCHAR(4)", "'0000'"), utf8Column("RB", "VARCHAR(10)", "'1'"),
      utf8Column("OPIS", "VARCHAR(510)", "'.'"), utf8Column("C1", "VARCHAR(20)", "'0'"),
      utf8Column("C2", "VARCHAR(20)", "'0'"),    utf8Column("C3", "VARCHAR(20)", "'0'"),
      utf8Column("C4", "VARCHAR(20)", "'0'"),    column("N1", "NUMERIC(18,2)", "0"),
      column("N2", "NUMERIC(18,2)", "0"),        column("N3", "NUMERIC(18,2)", "0"),
      column("N4", "NUMERIC(18,2)", "0"),        utf8Column("FORMA", "VARCHAR(510)", "'.'"),
  };
  return m;
}

TableMember crtjurnal() {
  TableMember m = journalMember("crtjurnal", "JURNAL", "CrtJURNAL ");
  m.columns = {
      column("INTRN", "INTEGER", "0"),
      utf8Column("BRFRN", "VARCHAR(50)", "'0'"),
      column("DATUM", "DATE", "'2022-01-01'"),
      utf8Column("VREME", "VARCHAR(20)", "'.'"),
      utf8Column("TIPRN", "VARCHAR(25)", "'Promet'"),
      utf8Column("VRSTARN", "VARCHAR(25)", "'Prodaja'"),
      utf8Column("OPERATER", "VARCHAR(20)", "'Operater'"),
      column("UKIZNOS", "NUMERIC(18,2)", "0"),
      column("GOTOVINA", "NUMERIC(18,2)", "0"),
      column("PDVV", "NUMERIC(18,2)", "0"),
      column("PDVN", "NUMERIC(18,2)", "0"),
      column("OSNPDVV", "NUMERIC(18,2)", "0"),
      column("OSNPDVN", "NUMERIC(18,2)", "0"),
      utf8Column("OBJEKAT", "VARCHAR(20)", "'MP'"),
      utf8Column("KASA", "VARCHAR(20)", "'KASA1'"),
      utf8Column("DT", "VARCHAR(30)", "'DT'"),
      utf8Column("KUPACID", "VARCHAR(20)", "'RS'"),
      utf8Column("KUPACOPIS", "VARCHAR(40)", "'.'"),
      utf8Column("PROVERA", "VARCHAR(40)", "'OK'"),
      utf8Column("SENDFILE", "VARCHAR(70)", "'.'"),
      utf8Column("RESPONCE", "VARCHAR(70)", "'.'"),
  };
  m.further = [](Steps& steps) { widenTurnoverDocumentNumbers(steps); };
  return m;
}

TableMember crtJPAROVI() {
  TableMember m = journalMember("crtJPAROVI", "JPAROVI", "CrtJPAROVI ");
  m.columns = {
      column("DATUM", "DATE", "'2022-01-01'"),      utf8Column("VREME", "VARCHAR(20)", "'.'"),
      utf8Column("UPISAN", "VARCHAR(20)", "'0'"),   utf8Column("SENDFILE", "VARCHAR(70)", "'.'"),
      utf8Column("RESPONCE", "VARCHAR(70)", "'.'"),
  };
  return m;
}

}  // namespace

std::vector<TableMember> vatTables() { return {crtpopdv(), crtjurnal(), crtJPAROVI()}; }

void FILLPOPDV(const Steps& steps, const std::string& memo3Text) {
  auto connection = steps.connectDbpath();
  std::size_t start = 0;
  while (start < memo3Text.size()) {
    std::size_t end = memo3Text.find('\n', start);
    if (end == std::string::npos) end = memo3Text.size();
    std::string line = memo3Text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) connection->executeDirect(line);
    start = end + 1;
  }
}

}  // namespace velmor
