#include "schema/steps.h"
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

ColumnDef nullable(std::string name, std::string type, std::string defaultValue) {
  ColumnDef column = notNull(std::move(name), std::move(type), std::move(defaultValue));
  column.notNull = false;
  return column;
}

// The turnover-line columns that PROMETR, PROMETLOG and IODATA share, up to IDKOM.
std::vector<ColumnDef> turnoverColumns() {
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

std::vector<ColumnDef> prometrColumns() {
  std::vector<ColumnDef> columns = turnoverColumns();
  columns.push_back(notNull("POPUST", "NUMERIC(18,1)", "0"));
  return columns;
}

TableMember crtracun() {
  TableMember m;
  m.procedure = "crtracun";
  m.table = "RACUNI";
  m.probeTable = "racuni";
  m.order = CreationOrder::SelectProbe;
  m.connections = 2;
  m.textSet = TextSet::Second;
  m.commitAfterTable = true;
  m.commitAfterTrigger = true;
  m.startLine = "CrtRACUNI ";
  m.generatorLine = {Sink::List, "RACUNI_GEN generator"};
  m.triggerLine = {Sink::List, "Triger RACUNI_ID napravljen "};
  m.closingLine = {Sink::List, "Tabela racun kreirana. Pokreni ponovo program."};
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
  TableMember m;
  m.procedure = "crtserial";
  m.table = "SERIAL";
  m.probeTable = "serial";
  m.order = CreationOrder::SelectProbe;
  m.connections = 2;
  m.textSet = TextSet::Second;
  m.commitAfterTable = true;
  m.commitAfterTrigger = true;
  m.startLine = "Crtserial";
  m.generatorLine = {Sink::List, "SERIAL_GEN generator"};
  m.triggerLine = {Sink::List, "Triger SERIAL_ID napravljen "};
  m.closingLine = {Sink::List, "Tabela serial kreirana. Pokreni ponovo program."};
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
  m.generatorLine = {Sink::List, "IODATA_GEN generator"};
  m.triggerLine = {Sink::List, "Triger IODATA_ID napravljen "};
  m.columns = turnoverColumns();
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
  m.columns = {
      nullable("OJ", "Varchar(10)", "' '"),     notNull("RB", "Integer", "0"),
      notNull("DKNJIZ", "DATE", "'TODAY'"),     nullable("GOTOVINA", "Numeric(18,2)", "0"),
      nullable("VIRMAN", "Numeric(18,2)", "0"), nullable("CEK", "Numeric(18,2)", "0"),
      nullable("UPLATA", "Numeric(18,2)", "0"), nullable("X", "Varchar(10)", "'.'"),
      nullable("VRSTA", "Varchar(1)", "'0'"),
  };
  // Older PAZAR tables lack VRSTA and PRENOS.
  m.further = [](Steps& steps) {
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
  m.commitAfterTrigger = true;
  m.startLine = "CrtPROMETR ";
  m.tableLine = {Sink::List, "Tabela prometr kreirana. Pokreni ponovo program."};
  m.generatorLine = {Sink::List, "Prometr_GEN generator"};
  m.triggerLine = {Sink::List, "Triger PROMETR_ID napravljen "};
  m.columns = prometrColumns();
  return m;
}

TableMember crtprometlog() {
  TableMember m;
  m.procedure = "crtprometlog";
  m.table = "prometlog";
  m.order = CreationOrder::GeneratorFirst;
  m.connections = 2;
  m.textSet = TextSet::Second;
  m.startLine = "CrtPROMETLOG ";
  m.tableLine = {Sink::List, "Tabela prometlog kreirana. Pokreni ponovo program."};
  m.columns = prometrColumns();
  return m;
}

}  // namespace

std::vector<TableMember> pointOfSaleTables() {
  return {crtracun(), crtserial(), crtiodata(), crtpazar(), crtprometr(), crtprometlog()};
}

}  // namespace velmor
