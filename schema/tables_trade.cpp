// The trade and stock tables: work orders, hourly services, device buy-back, shrinkage rates,
// article prices per business unit and the four calculation-line tables.
#include "schema/steps.h"
#include "schema/tables.h"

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

// The three creators called by databaseupgrade: long-form lines, first text set.
TableMember catalogueMember(std::string procedure, std::string table, std::string startLine) {
  TableMember m;
  m.procedure = std::move(procedure);
  m.table = std::move(table);
  m.order = CreationOrder::Catalogue;
  m.connections = 2;
  m.textSet = TextSet::First;
  m.commitAfterTable = true;
  m.startLine = std::move(startLine);
  m.tableLine = {Sink::List, "KREIRANA JE TABELA " + m.table +
                                 " - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA "
                                 "DOSTUPNA."};
  m.generatorLine = {Sink::List, "GENERISANJE " + m.table + " GENERATORA - KRAJ !!!"};
  m.triggerLine = {Sink::List, "GENERISANJE " + m.table + " TRIGERA - KRAJ !!!"};
  return m;
}

// The select-probe creators: short-form lines, second text set, no table line.
TableMember selectProbeMember(std::string procedure, std::string table, std::string probeTable,
                              std::string startLine) {
  TableMember m;
  m.procedure = std::move(procedure);
  m.table = std::move(table);
  m.probeTable = std::move(probeTable);
  m.order = CreationOrder::SelectProbe;
  m.connections = 2;
  m.textSet = TextSet::Second;
  m.commitAfterTable = true;
  m.commitAfterTrigger = true;
  m.startLine = std::move(startLine);
  m.generatorLine = {Sink::List, m.table + "_GEN generator"};
  m.triggerLine = {Sink::List, "Triger " + m.table + "_ID napravljen "};
  m.closingLine = {Sink::List, "Tabela " + m.table + " kreirana. Pokreni ponovo program."};
  return m;
}

TableMember crtrnalog() {
  TableMember m = catalogueMember("crtrnalog", "RNALOG", "CrtRNALOG ");
  m.columns = {
      utf8Column("BRDOK", "VARCHAR(20)", "'.'"),
      utf8Column("OBJ", "VARCHAR(10)", "'01'"),
      utf8Column("SIFKOM", "VARCHAR(10)", "'0000000'"),
      column("DATUM", "DATE", "'TODAY'"),
      column("DATUMKRAJ", "DATE", "'TODAY'"),
      utf8Column("BRRACUNA", "VARCHAR(10)", "'0'"),
      utf8Column("VD", "VARCHAR(3)", "'BLG'"),
      utf8Column("BD", "VARCHAR(13)", "'.'"),
      column("IZNUSLUGA", "NUMERIC(18,2)", "0"),
      column("IZNMAT", "NUMERIC(18,2)", "0"),
      column("LIMIT", "NUMERIC(18,2)", "0"),
      column("ZATVOREN", "INTEGER", "0"),
      utf8Column("OPIS", "VARCHAR(512)", "'.'"),
      utf8Column("OPIS1", "VARCHAR(512)", "'.'"),
      utf8Column("OPIS2", "VARCHAR(512)", "'.'"),
      utf8Column("kontakt", "VARCHAR(100)", "'.'"),
  };
  // The device and vehicle details of a work order came later; BRDOK, the descriptions and
  // the contact only reach a table that an older version made without them.
  m.further = [](Steps& steps) {
    steps.addfield("RNALOG", "SERIAL", "varchar(20)", "'0'", "NOT NULL COLLATE UTF8");
    steps.addfield("RNALOG", "MODEL", "varchar(20)", "'.'", "NOT NULL COLLATE UTF8");
    steps.addfield("RNALOG", "BRDOK", "varchar(20)", "'0'", "NOT NULL COLLATE UTF8");
    steps.addfield("RNALOG", "MARKA", "varchar(20)", "'.'", "NOT NULL COLLATE UTF8");
    steps.addfield("RNALOG", "TIP", "varchar(20)", "'.'", "NOT NULL COLLATE UTF8");
    steps.addfield("RNALOG", "TABLICE", "varchar(20)", "'LE'", "NOT NULL COLLATE UTF8");
    steps.addfield("RNALOG", "OPIS", "varchar(500)", "'.'", "NOT NULL COLLATE UTF8");
    steps.addfield("RNALOG", "OPIS1", "varchar(500)", "'.'", "NOT NULL COLLATE UTF8");
    steps.addfield("RNALOG", "OPIS2", "varchar(500)", "'.'", "NOT NULL COLLATE UTF8");
    steps.addfield("RNALOG", "KONTAKT", "varchar(100)", "'.'", "NOT NULL COLLATE UTF8");
    steps.addfield("RNALOG", "GARANCIJA", "varchar(100)", "'.'", "NOT NULL COLLATE UTF8");
    steps.addfield("RNALOG", "KM", "INTEGER", "0", "NOT NULL");
  };
  return m;
}

TableMember crtmdu() {
  TableMember m = catalogueMember("crtmdu", "MDU", "CrtMDU ");
  m.columns = {
      utf8Column("SIFUSL", "VARCHAR(10)", "'0'"),
      utf8Column("NAZUSL", "VARCHAR(50)", "'Usluga po r.satu'"),
      utf8Column("JEDMERE", "VARCHAR(10)", "'R.SAT'"),
      column("NORMATIV", "NUMERIC(18,2)", "0"),
      column("CENA", "NUMERIC(18,2)", "0"),
      column("STOPA", "NUMERIC(18,2)", "20"),
  };
  // An MDU of an older version lacks the rate.
  m.further = [](Steps& steps) {
    steps.addfield("MDU", "STOPA", "NUMERIC( 18, 2)", "0", "NOT NULL ");
  };
  return m;
}

TableMember crtarena() {
  TableMember m = catalogueMember("crtarena", "ARENA", "CrtArena ");
  m.columns = {
      utf8Column("BROTKUPA", "VARCHAR(20)", "'AR'"),
      utf8Column("SIFART", "VARCHAR(20)", "'0'"),
      utf8Column("STOPA", "VARCHAR(20)", "'0'"),
      utf8Column("TARIFA", "VARCHAR(20)", "'\xD0\x93'"),
      column("DATUM", "DATE", "'TODAY'"),
      utf8Column("IME", "VARCHAR(50)", "'0'"),
      utf8Column("ADRESA", "VARCHAR(50)", "'Adresa'"),
      utf8Column("JMBG", "VARCHAR(50)", "'JMBG'"),
      utf8Column("BRLK", "VARCHAR(50)", "'BRLK'"),
      utf8Column("TR", "VARCHAR(50)", "'BRLK'"),
      utf8Column("MODEL", "VARCHAR(50)", "'model'"),
      utf8Column("IMEI", "VARCHAR(50)", "'imei'"),
      utf8Column("BOJA", "VARCHAR(50)", "'boja'"),
      utf8Column("OPREMA", "VARCHAR(50)", "'oprema'"),
      utf8Column("MEMORIJA", "VARCHAR(50)", "'memorija'"),
      column("OTKUPLJEN", "INTEGER", "0"),
      column("PLACEN", "INTEGER", "0"),
      column("PRODAT", "INTEGER", "0"),
      column("DPROD", "DATE", "'TODAY'"),
      column("OTKUPC", "NUMERIC(18,2)", "0"),
      column("RUC", "NUMERIC(18,2)", "0"),
      column("PRODC", "NUMERIC(18,2)", "20"),
  };
  return m;
}

TableMember crtkalo() {
  TableMember m = selectProbeMember("crtkalo", "KALO", "kalo", "CrtKALO ");
  m.columns = {
      utf8Column("SIFKALO", "VARCHAR(10)", "'0'"),
      column("KALOSTOPA", "NUMERIC(18,2)", "0"),
      utf8Column("OPIS", "VARCHAR(50)", "'.'"),
  };
  return m;
}

TableMember crtcenart() {
  TableMember m = selectProbeMember("crtcenart", "CENART", "cenart", "CrtCENART ");
  m.columns = {
      utf8Column("OBJ", "VARCHAR(10)", "'0'"),    utf8Column("NAZOB", "VARCHAR(30)", "'.'"),
      utf8Column("VCEN", "VARCHAR(2)", "'NB'"),   utf8Column("SIFART", "VARCHAR(20)", "'0'"),
      utf8Column("NAZART", "VARCHAR(50)", "'.'"), column("CENA", "NUMERIC(18,2)", "0"),
      column("PLANC", "NUMERIC(18,2)", "0"),      column("NKOR", "NUMERIC(18,2)", "0"),
      column("NNAB", "NUMERIC(18,2)", "0"),       column("NPRO", "NUMERIC(18,2)", "0"),
      column("NDAT", "DATE", "'TODAY'"),          column("STOPA", "NUMERIC(18,2)", "0"),
      column("AKCIZA", "NUMERIC(18,2)", "0"),     column("ULAZ", "NUMERIC(18,3)", "0"),
      column("ZADUZENJE", "NUMERIC(18,3)", "0"),  column("PSPRO", "NUMERIC(18,3)", "0"),
      column("PSNAB", "NUMERIC(18,3)", "0"),
  };
  return m;
}

// The calculation-line tables differ only in the defaults of TIP and VC; the discount columns
// belong to the invoice (F) and the shop (K) lines only.
TableMember calculationLines(std::string procedure, std::string table, std::string startLine,
                             const std::string& tip, const std::string& vc, bool discount) {
  TableMember m = selectProbeMember(std::move(procedure), table, table, std::move(startLine));
  m.columns = {
      utf8Column("BRDOK", "VARCHAR(10)", "''"), utf8Column("SIFART", "VARCHAR(20)", "''"),
      column("REDBR", "INTEGER", "0"),          column("KOLICINA", "NUMERIC(18,3)", "0"),
      column("CENAN", "NUMERIC(18,3)", "0"),    column("CENAP", "NUMERIC(18,3)", "0"),
      column("PSTOPAP", "NUMERIC(18,1)", "0"),  column("PSTOPA", "NUMERIC(18,1)", "0"),
  };
  if (discount) {
    m.columns.push_back(column("PRABAT", "NUMERIC(18,1)", "0"));
    m.columns.push_back(column("IRABAT", "NUMERIC(18,3)", "0"));
  }
  m.columns.push_back(column("TIP", "CHAR(1)", tip));
  m.columns.push_back(column("VRSTA", "CHAR(1)", "'0'"));
  m.columns.push_back(utf8Column("VC", "VARCHAR(2)", vc));
  m.columns.push_back(utf8Column("OBJ", "VARCHAR(10)", "''"));
  m.columns.push_back(column("LOCK", "INTEGER", "0"));
  return m;
}

}  // namespace

std::vector<TableMember> tradeTables() {
  return {
      crtrnalog(),
      crtmdu(),
      crtarena(),
      crtkalo(),
      crtcenart(),
      calculationLines("crtnkalkk", "NKALKK", "Crtnkalkk ", "'K'", "'MP'", true),
      calculationLines("crtnkalkx", "NKALKX", "Crtnkalkx ", "'X'", "'MP'", false),
      calculationLines("crtnkalkb", "NKALKB", "Crtnkalkb ", "'X'", "'MP'", false),
      // No step of the upgrade calls it.
      calculationLines("crtnkalkf", "NKALKF", "Crtnkalkf ", "'F'", "'VP'", true),
  };
}

}  // namespace velmor
