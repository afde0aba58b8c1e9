// The trade and stock tables: work orders, hourly services, device buy-back, shrinkage rates,
// article prices per business unit and the four calculation-line tables.
#include "schema/steps.h"
#include "schema/table_builders.h"
#include "schema/tables.h"

namespace velmor {
namespace {

TableMember crtrnalog() {
  // Built with catalogueMember, which takes the procedure, the table, the start line and the sink
  // for the log lines; only the 16 columns and the further steps are set here.
  TableMember m = catalogueMember("crtrnalog", "RNALOG", "CrtRNALOG ", Sink::List);
  m.columns = {
      notNullUtf8("BRDOK", "VARCHAR(20)", "'.'"),
      notNullUtf8("OBJ", "VARCHAR(10)", "'01'"),
      notNullUtf8("SIFKOM", "VARCHAR(10)", "'0000000'"),
      notNull("DATUM", "DATE", "'TODAY'"),
      notNull("DATUMKRAJ", "DATE", "'TODAY'"),
      notNullUtf8("BRRACUNA", "VARCHAR(10)", "'0'"),
      notNullUtf8("VD", "VARCHAR(3)", "'BLG'"),
      notNullUtf8("BD", "VARCHAR(13)", "'.'"),
      notNull("IZNUSLUGA", "NUMERIC(18,2)", "0"),
      notNull("IZNMAT", "NUMERIC(18,2)", "0"),
      notNull("LIMIT", "NUMERIC(18,2)", "0"),
      notNull("ZATVOREN", "INTEGER", "0"),
      notNullUtf8("OPIS", "VARCHAR(512)", "'.'"),
      notNullUtf8("OPIS1", "VARCHAR(512)", "'.'"),
      notNullUtf8("OPIS2", "VARCHAR(512)", "'.'"),
      notNullUtf8("kontakt", "VARCHAR(100)", "'.'"),
  };
  // The device and vehicle details of a work order came later; BRDOK, the descriptions and
  // the contact only reach a table that an older version made without them.
  m.further = [](Steps& steps) {
    // SERIAL, MODEL, MARKA, TIP, TABLICE, GARANCIJA and KM are not in the column list, so in this
    // file only these steps add them; the other five steps repeat columns that the list already
    // has.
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
    // KM is the one numeric column these steps add, so it is NOT NULL without the UTF8 collation.
    steps.addfield("RNALOG", "KM", "INTEGER", "0", "NOT NULL");
  };
  return m;
}

TableMember crtmdu() {
  // MDU keeps six columns, and STOPA is the only one its further step adds.
  TableMember m = catalogueMember("crtmdu", "MDU", "CrtMDU ", Sink::List);
  m.columns = {
      notNullUtf8("SIFUSL", "VARCHAR(10)", "'0'"),
      notNullUtf8("NAZUSL", "VARCHAR(50)", "'Usluga po r.satu'"),
      notNullUtf8("JEDMERE", "VARCHAR(10)", "'R.SAT'"),
      notNull("NORMATIV", "NUMERIC(18,2)", "0"),
      notNull("CENA", "NUMERIC(18,2)", "0"),
      notNull("STOPA", "NUMERIC(18,2)", "20"),
  };
  // An MDU of an older version lacks the rate.
  m.further = [](Steps& steps) {
    steps.addfield("MDU", "STOPA", "NUMERIC( 18, 2)", "0", "NOT NULL ");
  };
  return m;
}

TableMember crtarena() {
  // ARENA has 22 columns and no further steps, so an ARENA table that an older version made gains
  // nothing here.
  TableMember m = catalogueMember("crtarena", "ARENA", "CrtArena ", Sink::List);
  m.columns = {
      notNullUtf8("BROTKUPA", "VARCHAR(20)", "'AR'"),
      notNullUtf8("SIFART", "VARCHAR(20)", "'0'"),
      notNullUtf8("STOPA", "VARCHAR(20)", "'0'"),
      notNullUtf8("TARIFA", "VARCHAR(20)", "'\xD0\x93'"),
      notNull("DATUM", "DATE", "'TODAY'"),
      notNullUtf8("IME", "VARCHAR(50)", "'0'"),
      notNullUtf8("ADRESA", "VARCHAR(50)", "'Adresa'"),
      notNullUtf8("JMBG", "VARCHAR(50)", "'JMBG'"),
      notNullUtf8("BRLK", "VARCHAR(50)", "'BRLK'"),
      notNullUtf8("TR", "VARCHAR(50)", "'BRLK'"),
      notNullUtf8("MODEL", "VARCHAR(50)", "'model'"),
      notNullUtf8("IMEI", "VARCHAR(50)", "'imei'"),
      notNullUtf8("BOJA", "VARCHAR(50)", "'boja'"),
      notNullUtf8("OPREMA", "VARCHAR(50)", "'oprema'"),
      notNullUtf8("MEMORIJA", "VARCHAR(50)", "'memorija'"),
      notNull("OTKUPLJEN", "INTEGER", "0"),
      notNull("PLACEN", "INTEGER", "0"),
      notNull("PRODAT", "INTEGER", "0"),
      notNull("DPROD", "DATE", "'TODAY'"),
      notNull("OTKUPC", "NUMERIC(18,2)", "0"),
      notNull("RUC", "NUMERIC(18,2)", "0"),
      notNull("PRODC", "NUMERIC(18,2)", "20"),
  };
  return m;
}

TableMember crtkalo() {
  // KALO keeps every field that selectProbeMember sets apart from its three columns; unlike
  // crtracun, it does not replace the closing line.
  TableMember m = selectProbeMember("crtkalo", "KALO", "kalo", "CrtKALO ");
  m.columns = {
      notNullUtf8("SIFKALO", "VARCHAR(10)", "'0'"),
      notNull("KALOSTOPA", "NUMERIC(18,2)", "0"),
      notNullUtf8("OPIS", "VARCHAR(50)", "'.'"),
  };
  return m;
}

TableMember crtcenart() {
  // CENART holds 17 columns and has no further steps.
  TableMember m = selectProbeMember("crtcenart", "CENART", "cenart", "CrtCENART ");
  m.columns = {
      notNullUtf8("OBJ", "VARCHAR(10)", "'0'"),    notNullUtf8("NAZOB", "VARCHAR(30)", "'.'"),
      notNullUtf8("VCEN", "VARCHAR(2)", "'NB'"),   notNullUtf8("SIFART", "VARCHAR(20)", "'0'"),
      notNullUtf8("NAZART", "VARCHAR(50)", "'.'"), notNull("CENA", "NUMERIC(18,2)", "0"),
      notNull("PLANC", "NUMERIC(18,2)", "0"),      notNull("NKOR", "NUMERIC(18,2)", "0"),
      notNull("NNAB", "NUMERIC(18,2)", "0"),       notNull("NPRO", "NUMERIC(18,2)", "0"),
      notNull("NDAT", "DATE", "'TODAY'"),          notNull("STOPA", "NUMERIC(18,2)", "0"),
      notNull("AKCIZA", "NUMERIC(18,2)", "0"),     notNull("ULAZ", "NUMERIC(18,3)", "0"),
      notNull("ZADUZENJE", "NUMERIC(18,3)", "0"),  notNull("PSPRO", "NUMERIC(18,3)", "0"),
      notNull("PSNAB", "NUMERIC(18,3)", "0"),
  };
  return m;
}

// The calculation-line tables differ only in the defaults of TIP and VC; the discount columns
// belong to the invoice (F) and the shop (K) lines only.
TableMember calculationLines(std::string procedure, std::string table, std::string startLine,
                             const std::string& tip, const std::string& vc, bool discount) {
  // The table name also serves as the probe name, where the other selectProbeMember callers pass a
  // lower-case spelling. procedure and startLine are moved in because they are not used again,
  // while table is copied for both uses.
  TableMember m = selectProbeMember(std::move(procedure), table, table, std::move(startLine));
  m.columns = {
      notNullUtf8("BRDOK", "VARCHAR(10)", "''"), notNullUtf8("SIFART", "VARCHAR(20)", "''"),
      notNull("REDBR", "INTEGER", "0"),          notNull("KOLICINA", "NUMERIC(18,3)", "0"),
      notNull("CENAN", "NUMERIC(18,3)", "0"),    notNull("CENAP", "NUMERIC(18,3)", "0"),
      notNull("PSTOPAP", "NUMERIC(18,1)", "0"),  notNull("PSTOPA", "NUMERIC(18,1)", "0"),
  };
  // The discount pair sits between PSTOPA and TIP, so a table with discount has 15 columns and one
  // without has 13.
  if (discount) {
    m.columns.push_back(notNull("PRABAT", "NUMERIC(18,1)", "0"));
    m.columns.push_back(notNull("IRABAT", "NUMERIC(18,3)", "0"));
  }
  // tip and vc arrive as SQL literals that already carry their quotes, such as 'K' and 'MP', and
  // go into the default text unchanged.
  m.columns.push_back(notNull("TIP", "CHAR(1)", tip));
  m.columns.push_back(notNull("VRSTA", "CHAR(1)", "'0'"));
  m.columns.push_back(notNullUtf8("VC", "VARCHAR(2)", vc));
  m.columns.push_back(notNullUtf8("OBJ", "VARCHAR(10)", "''"));
  m.columns.push_back(notNull("LOCK", "INTEGER", "0"));
  return m;
}

}  // namespace

std::vector<TableMember> tradeTables() {
  // NKALKX and NKALKB get the same defaults and no discount columns; NKALKK and NKALKF carry the
  // discount pair and differ in their TIP and VC defaults.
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
