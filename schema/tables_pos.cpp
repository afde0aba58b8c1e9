/*
 * Describes the point-of-sale tables as TableMember records: each builder sets the creating
 * procedure's name, the table, the creation order, the connection count, the text set, the commit
 * points, the log lines and the column list. pointOfSaleTables hands all six to the caller. Two
 * builders start from selectProbeMember and replace only the closing line and the columns; the
 * other four set their fields one by one. PROMETR, PROMETLOG and IODATA share turnoverColumns, so
 * a column added there reaches all three. PAZAR alone carries further steps, which add columns to
 * a table an older version made.
 */
#include "schema/steps.h"
#include "schema/table_builders.h"
#include "schema/tables.h"

namespace velmor {
namespace {

// The turnover-line columns that PROMETR, PROMETLOG and IODATA share, up to IDKOM.
std::vector<ColumnDef> turnoverColumns() {
  // Returns a fresh vector on each call, so a caller may append to it without touching another
  // caller's copy; it holds 21 columns, ending with IDKOM.
  return {
      notNull("SIFKON", "INTEGER", "0"),
      notNull("SIFSTO", "INTEGER", "0"),
      notNull("GRUPA", "INTEGER", "0"),
      notNullUtf8("SIFART", "VARCHAR(10)", "'0'"),
      notNull("KOLART", "NUMERIC(18,3)", "0"),
      notNull("CENA", "NUMERIC(18,2)", "0"),
      notNull("IZNOS", "NUMERIC(18,2)", "0"),
      notNull("POR", "INTEGER", "0"),
      notNull("RACUN", "INTEGER", "0"),
      notNull("DATUM", "DATE", "'TODAY'"),
      notNull("VREME", "TIME", "'NOW'"),
      notNullUtf8("STAMP", "VARCHAR(1)", "'.'"),
      notNullUtf8("OPIS", "VARCHAR(50)", "'.'"),
      notNull("SALA", "INTEGER", "0"),
      notNullUtf8("KUHINJA", "VARCHAR(1)", "'.'"),
      notNullUtf8("OPIS2", "VARCHAR(50)", "'.'"),
      notNull("FISKALNI", "INTEGER", "0"),
      notNull("STOPA", "NUMERIC(18,1)", "0"),
      notNull("DATUMF", "DATE", "'TODAY'"),
      notNullUtf8("BRDOK", "VARCHAR(10)", "'.'"),
      notNull("IDKOM", "INTEGER", "0"),
  };
}

// PROMETR and PROMETLOG both take this list: the 21 turnover columns, with POPUST added as the
// 22nd.
std::vector<ColumnDef> prometrColumns() {
  std::vector<ColumnDef> columns = turnoverColumns();
  columns.push_back(notNull("POPUST", "NUMERIC(18,1)", "0"));
  return columns;
}

// Starts from selectProbeMember with the procedure, the table, the probe name and the start line,
// then replaces only the closing line and the nine columns; every other field keeps what the
// helper set.
TableMember crtracun() {
  TableMember m = selectProbeMember("crtracun", "RACUNI", "racuni", "CrtRACUNI ");
  // The closing line spells the table its own way.
  m.closingLine = {Sink::List, shortTableLine("racun")};
  m.columns = {
      notNull("SIFKON", "INTEGER", "0"),         notNull("SIFSTO", "INTEGER", "0"),
      notNull("GRUPA", "INTEGER", "0"),          notNull("DATUM", "DATE", "'TODAY'"),
      notNull("VREME", "TIME", "'NOW'"),         notNull("FISKALNI", "INTEGER", "0"),
      notNull("IZNOS", "NUMERIC(18,2)", "0"),    notNull("NAPLATA", "INTEGER", "0"),
      notNullUtf8("OPIS", "VARCHAR(50)", "'.'"),
  };
  return m;
}

TableMember crtserial() {
  TableMember m = selectProbeMember("crtserial", "SERIAL", "serial", "Crtserial");
  // The closing line spells the table its own way.
  m.closingLine = {Sink::List, shortTableLine("serial")};
  m.columns = {
      notNullUtf8("SIFART", "VARCHAR(10)", "'0'"),
      notNullUtf8("OBJ", "VARCHAR(10)", "'0'"),
      notNullUtf8("SER", "VARCHAR(25)", "'0'"),
      notNullUtf8("BARKOD", "VARCHAR(25)", "'0'"),
      notNullUtf8("USERNAME", "VARCHAR(50)", "'OPERATER'"),
      notNull("DAT", "DATE", "'TODAY'"),
      notNull("VREME", "TIME", "'NOW'"),
      notNullUtf8("POZICIJA", "VARCHAR(50)", "'PAKOVANJE'"),
      notNull("POSLATO", "INTEGER", "0"),
  };
  return m;
}

// IODATA commits both after the table and after its trigger, and it logs its generator and trigger
// lines; no tableLine is set here.
TableMember crtiodata() {
  TableMember m;
  m.procedure = "crtiodata";
  m.table = "IODATA";
  m.order = CreationOrder::Catalogue;
  m.connections = 2;
  m.textSet = TextSet::Second;
  m.commitAfterTable = true;
  m.commitAfterTrigger = true;
  m.startLine = "CrtIODATA";
  m.generatorLine = {Sink::List, shortGeneratorLine("IODATA_GEN")};
  m.triggerLine = {Sink::List, shortTriggerLine("IODATA_ID")};
  m.columns = turnoverColumns();
  // FILE takes the place that POPUST holds in PROMETR, so IODATA also ends up with 22 columns.
  m.columns.push_back(notNullUtf8("FILE", "VARCHAR(50)", "'.'"));
  return m;
}

TableMember crtpazar() {
  TableMember m;
  m.procedure = "crtpazar";
  m.table = "PAZAR";
  m.order = CreationOrder::Catalogue;
  m.connections = 2;
  m.textSet = TextSet::First;
  m.commitAfterTable = true;
  m.startLine = "CRTPAZAR  najbolji način...";
  m.tableLine = {Sink::List, "Tabela PAZAR KREIRANA "};
  m.fixedLine = {Sink::List, "******  kreira pazar skroz korekno bez ikakave prijave *********"};
  m.fixedPlace = TableMember::FixedPlace::BeforeFurther;
  // Unlike the other tables here, PAZAR mixes nullable and NOT NULL columns; only RB and DKNJIZ
  // are required.
  m.columns = {
      nullable("OJ", "Varchar(10)", "' '"),     notNull("RB", "Integer", "0"),
      notNull("DKNJIZ", "DATE", "'TODAY'"),     nullable("GOTOVINA", "Numeric(18,2)", "0"),
      nullable("VIRMAN", "Numeric(18,2)", "0"), nullable("CEK", "Numeric(18,2)", "0"),
      nullable("UPLATA", "Numeric(18,2)", "0"), nullable("X", "Varchar(10)", "'.'"),
      nullable("VRSTA", "Varchar(1)", "'0'"),
  };
  // Older PAZAR tables lack VRSTA and PRENOS.
  m.further = [](Steps& steps) {
    // PRENOS is not among the columns above, so in this file only this step adds it; vrsta goes
    // through addfield, while PRENOS goes through addfieldsilent.
    steps.addfield("PAZAR", "vrsta", "varchar(1)", "'0'", "NOT NULL COLLATE UTF8");
    steps.addfieldsilent("PAZAR", "PRENOS", "INTEGER", "0", "NOT NULL");
  };
  return m;
}

TableMember crtprometr() {
  TableMember m;
  m.procedure = "crtprometr";
  m.table = "prometr";
  m.order = CreationOrder::Catalogue;
  m.connections = 2;
  m.textSet = TextSet::Second;
  // PROMETR commits only after its trigger, not after the table as IODATA does.
  m.commitAfterTrigger = true;
  m.startLine = "CrtPROMETR ";
  m.tableLine = {Sink::List, shortTableLine("prometr")};
  m.generatorLine = {Sink::List, shortGeneratorLine("Prometr_GEN")};
  m.triggerLine = {Sink::List, shortTriggerLine("PROMETR_ID")};
  m.columns = prometrColumns();
  return m;
}

TableMember crtprometlog() {
  TableMember m;
  m.procedure = "crtprometlog";
  m.table = "prometlog";
  // PROMETLOG asks for GeneratorFirst yet sets no generator line, no trigger line and no commit
  // flag, so those fields keep TableMember's defaults.
  m.order = CreationOrder::GeneratorFirst;
  m.connections = 2;
  m.textSet = TextSet::Second;
  m.startLine = "CrtPROMETLOG ";
  m.tableLine = {Sink::List, shortTableLine("prometlog")};
  m.columns = prometrColumns();
  return m;
}

}  // namespace

std::vector<TableMember> pointOfSaleTables() {
  // The order of this list is the order in which the members reach the caller.
  return {crtracun(), crtserial(), crtiodata(), crtpazar(), crtprometr(), crtprometlog()};
}

}  // namespace velmor
