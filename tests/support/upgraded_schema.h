// What a database holds after an unattended run of the built program, and how such a run is
// started: shared by the end-to-end tests (embedded engine and through a server).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/fb.h"
#include "tests/support/testing.h"

namespace velmor::testing::upgraded {

// The tables the upgrade creates, each with its generator NAME_GEN and its trigger NAME_ID.
inline const std::vector<std::string> kCreatedTables = {
    "RACUNI", "SERIAL", "IODATA",   "OT01",     "RADNICI",   "SPISAK",    "RADNIKUG", "OBRADE",
    "LD22PD", "OBRPAR", "RV",       "OSR01",    "FNALOG",    "OTKEP",     "KALO",     "POPDV",
    "CENART", "NKALKK", "NKALKX",   "NKALKB",   "JURNAL",    "JPAROVI",   "XMLREF",   "JOB",
    "TR",     "FNREF",  "AVANSREF", "BLAGAJNA", "KNJIGAIRT", "KNJIGAPRT", "RNALOG",   "MDU",
    "ARENA",  "PK1",    "PAZAR",    "PROMETR",  "PROMETLOG",
};

inline const std::vector<std::string> kViews = {"FDPU", "FT",        "ART",    "FRD",
                                                "FRC",  "VRKARTICA", "VAVANSI"};

// The last fifteen lines of every completed run: the view rebuild.
inline const std::vector<std::string> kViewLines = {
    "test - DROP VIEW FNW ",       "test - DROP VIEW FRC ",      "test - DROP VIEW ART ",
    "test - DROP VIEW FRD ",       "test - DROP VIEW FT ",       "test - DROP VIEW FDPU ",
    "test - DROP VIEW VRKARTICA ", "test - DROP VIEW VAVANSI ",  "CREATE ->  VIEW FDPU ",
    "CREATE ->  VIEW FT ",         "CREATE ->  VIEW ART ",       "CREATE ->  VIEW FRD ",
    "CREATE ->  VIEW FRC ",        "CREATE ->  VIEW VRKARTICA ", "CREATE ->  VIEW VAVANSI ",
};

struct IndexDefinition {
  const char* name;
  const char* table;
  const char* column;
};
inline const IndexDefinition kIndexes[] = {
    {"PROMET_SIFART", "PROMET", "SIFART"},   {"PROMET_RACUN", "PROMET", "RACUN"},
    {"PROMET_SIFKON", "PROMET", "SIFKON"},   {"PROMET_SIFSTO", "PROMET", "SIFSTO"},
    {"NMDA_SIFART", "NMDA", "SIFART"},       {"NKALKULA_SIFART", "NKALKULA", "SIFART"},
    {"NKALKULA_BRDOK", "NKALKULA", "BRDOK"}, {"NKALK_BRDOK", "NKALK", "BRDOK"},
    {"NKALKULA_OBJ", "NKALKULA", "OBJ"},     {"NKALK_OBJ", "NKALK", "OBJ"},
};

// The column additions of the upgrade in call order (its own list up to the column-upgrade
// list, that list, its own last addition, the point-of-sale list), as runs of one table; names
// as the lists write them. A column named twice keeps its first definition.
struct ListRun {
  const char* table;
  const char* columns;
};
inline const ListRun kListColumns[] = {
    {"USERS",
     "moze_blagajna moze_trrac moze_kpir moze_stanjekupaca moze_glavnaknjiga moze_zalihe "
     "moze_kepu moze_kalo moze_blok moze_fnaloga moze_presek moze_vrstapodataka moze_menjacnica "
     "moze_otkup moze_podesavanja moze_normativ keystick keydrive"},
    {"OBJEKAT",
     "K_PROIZVOD K_PRIHODUSL K_AKCIZA K_REPREZENTACIJA K_TROSAKPRO K_DOBK K_DOBG K_DOBA OPIS fak00 "
     "fak01 fak02 fak03 fak04 fak05 fak06 fak07 fak08 fak09 fak15"},
    {"FNALOGA", "PRENOS"},
    {"NKALK", "PRENOS OPIS"},
    {"NKALKULA", "PRENOS"},
    {"NFSD14", "PRENOS EMAIL NAPOMENA NAPOMENA2 NAZK ADRK PDV"},
    {"NMDA", "OBJA SIFKALO PRENOS"},
    {"TRRAC", "PRENOS"},
    {"FNALOGA", "LOCK INVBR"},
    {"NKALK", "lock PPDV5 TR1 TR2 TR3 TR4 VTR1 VTR2 VTR3 VTR4 KTR1 KTR2 KTR3 KTR4"},
    {"NKALKULA", "lock"},
    {"NKALK", "STAMPAN FISKALNI CEK KURS EUR BRISP BRFAK"},
    {"NKALKULA", "KURS CENAD EUR"},
    {"NKALK", "KARTICA KES"},
    {"FIRMA", "bu11 bu12 bu13 bu14 bu15 bu16 bu17 bu18 bu19 bu110 ID DB_PRETHODNA"},
    {"KPLAN", "INVBR"},
    {"NFSD14", "INO"},
    {"NKALKULA", "JOB"},
    {"NKALK", "JOB"},
    {"FNALOGA", "JOB"},
    {"TRRAC", "JOB"},
    {"OBJEKAT",
     "BEZFN PSCEN POLJ K_SAKUPLJAC K_PDVPOLJ K_PRIHODPRO K_CEK K_KARTICA K_VIRMAN K_BLAGAJNA "
     "K_PPO"},
    {"NFSD14", "MB JBKJS"},
    {"ISPORUKA", "GLN"},
    {"NFSD14", "INO"},
    {"OBJEKAT", "K_PROIZVOD K_PRIHODPROINO K_PRIHODROBINO K_PRIHODUSLINO"},
    {"KNJIGAIR", "OSNA20 OSNA10"},
    // column-upgrade list
    {"TRRAC", "izmena BN INVBR"},
    {"USERS", "MASTERPWD"},
    {"NMDA", "tezina akciza bruto komada usluga"},
    {"FIRMA",
     "FNALOGALIMIT VER VER2 OPIS MESTOOT TR3 DTR DTR1 DTR2 IBAN MESTOOT ROKPLOT BRCROT OPISOT "
     "OTKUP MENJACNICA RESTORAN PROIZVODNJA"},
    {"NKALKULA", "drazlika akciza"},
    {"KNJIGAPR", "k1 k2 k3 NEPDV20 NEPDV10"},
    {"NKALKULA", "vrsta"},
    {"OBJEKAT",
     "OPIS K_PRIHODUSL K_PAZARDPU K_9500 K_9020 K_RUCPRO K_UKALK20PRO K_UKALK10PRO "
     "REALIZACIJA_DPU footnl footns footnd"},
    {"LAGER", "jedmer"},
    {"NKALKULA", "lotbr velicina"},
    {"PROMET", "velicina"},
    {"PROMETR", "velicina"},
    {"NKALK", "lotbr izjava"},
    {"OBJEKAT", "footl foots footd"},
    {"FIRMA", "Dfootl Dfoots Dfootd Dfootdno"},
    {"NKALKK", "drazlika ir pr"},
    {"TRRAC", "IZNPDV20N IZNPDV10N IZNPDV8N"},
    {"NKALK", "OLAKSICA UGOVOR PORUCBENICA"},
    {"FIRMA", "XMLFOLDER LOTBR"},
    {"TRRAC", "IZNPDV20N IZNPDV10N IZNPDV8N OBRNUTO20"},
    {"KNJIGAPRT", "NEPDV20 NEPDV10"},
    {"NKALKULA", "JOB"},
    {"NKALK", "JOB"},
    {"FNALOGA", "JOB"},
    {"TRRAC", "JOB"},
    {"TR", "JOB"},
    {"NKALK", "SEF"},
    {"TRRAC", "SEF"},
    {"TR", "SEF OBRNUTO20"},
    {"FIRMA", "APIK"},
    // the upgrade's last addition
    {"NKALK", "KURS"},
    // point-of-sale list
    {"FIRMA", "MASTERPWD PORUKA1 PORUKA2"},
    {"USERS", "MASTERPWD"},
    {"NMDA", "stopa popust"},
    {"PROMET", "popust"},
    {"IODATA", "popust"},
    {"NMDA", "ministok frek"},
    {"PROMET", "stopa datumf BRDOK ODJAVA ODJAVAK"},
    {"PROMETR", "ODJAVA ODJAVAK"},
    {"RASHOD", "ODJAVA ODJAVAK"},
    {"IODATA", "FILE"},
    {"PROMET", "IDKOM VELICINA"},
    {"PROMETR", "VELICINA"},
    {"KAFANA", "prometid rashodid rprometid"},
    {"LAGER", "popisano popraz"},
    {"DUGOVI", "DUZNICIID sifk"},
    {"cfgini",
     "STATUS fprinto DROPPUTANJA DROPSYSPUTANJA LOG_DIR STAMPA PARANOJA FIKSNISTO NEMINUS "
     "salje_racun_izv salje_sank_izv salje_isecak_izv salje_kuhinja_izv salje_prodaja_izv "
     "auto_update auto_update_clr auto_citprodaje auto_citzaduzena auto_citkalk numkbd port "
     "baudrate stopbits parity bytesize device_index logical_number"},
    {"racuni", "cek kartica kes brceka brfak razduzenje"},
    {"stolovi", "play yosa xosa width height"},
};

struct ListColumn {
  std::string table;   // as the list writes it
  std::string column;  // as the list writes it
  std::string key() const { return db::upperAscii(table) + "." + db::upperAscii(column); }
};

// kListColumns one column a row, in call order (278 rows).
inline std::vector<ListColumn> listColumns() {
  std::vector<ListColumn> all;
  for (const ListRun& run : kListColumns) {
    std::istringstream words(run.columns);
    for (std::string column; words >> column;) all.push_back({run.table, column});
  }
  return all;
}

// Column types after the run.
struct ColumnType {
  const char* table;
  const char* column;
  const char* type;
};
// The type changes sent on every run (PROMETR.BRDOK's too, once its table exists).
inline const ColumnType kRetypedColumns[] = {
    {"FIRMA", "VARS1", "CHAR(70)"},      {"FIRMA", "VARS2", "CHAR(70)"},
    {"FIRMA", "NAZPR", "CHAR(100)"},     {"FNALOGA", "BD", "CHAR(20)"},
    {"TRRAC", "BD", "CHAR(20)"},         {"BLAGAJNA", "BD", "CHAR(20)"},
    {"NFSD14", "ADRK", "CHAR(70)"},      {"NFSD14", "NAZK", "CHAR(100)"},
    {"NFSD14", "MESK", "CHAR(50)"},      {"NFSD14", "ZIRK", "CHAR(30)"},
    {"NMDA", "NAZART", "VARCHAR(250)"},  {"ISPORUKA", "OPISK", "CHAR(100)"},
    {"ISPORUKA", "ADRESAK", "CHAR(70)"}, {"ISPORUKA", "NAMESTA", "CHAR(50)"},
    {"RKART", "OPIS", "VARCHAR(50)"},    {"PROMET", "OPIS", "CHAR(70)"},
    {"PROMET", "SIFART", "CHAR(15)"},    {"PROMETR", "SIFART", "CHAR(15)"},
    {"PROMET", "BRDOK", "VARCHAR(30)"},
};
// Columns named twice with different definitions keep the first.
inline const ColumnType kFirstDefinitions[] = {
    {"NKALK", "KURS", "NUMERIC(18,3)"},
    {"FIRMA", "MESTOOT", "VARCHAR(80)"},
};

// Computed columns after the run, each with a piece of the expression it must hold.
struct Computed {
  const char* table;
  const char* column;
  const char* fragment;
};
inline const Computed kComputed[] = {
    {"NKALKULA", "CENA", "else  (CAST(ROUND(cenap/((1+pstopa/100)),5 ) AS decimal(15,5)))"},
    {"NKALKULA", "IZNOS", "when (tip = 'N') then (kolicina*cenan)"},
    {"NKALKULA", "IZK", " when (tip = 'C') then kolicina "},
    {"NKALKULA", "ULK", " when (tip = 'D') then kolicina "},
    {"NKALKULA", "PRVRED", "when (tip = 'I') then   (CAST(ROUND((kolicina*cena),4 ) AS"},
    {"NKALKULA", "POREZ", "when (tip = 'K') and (vrdok='55') and ((cenap-cenan)<>0)"},
    {"NKALKULA", "PRVREDP", " when ((tip = 'W') ) then (CAST(ROUND("},
    {"NKALKULA", "RAZLIKA", "(cast(round(prvred-iznos,3) as decimal(15,4)))"},
    {"NKALKULA", "RUC", " when (cena<>0) and (cenan<>0) then ((cena/cenan)*100-100) "},
    {"KNJIGAPR", "OSN20", "( case when (k1 > 0) then PPDV20/k1 else 0 end)"},
    {"KNJIGAPR", "OSN10", "( case when (k2 > 0) then PPDV10/k2 else 0 end)"},
    {"KNJIGAPR", "OSN5", "( case when (k3 > 0) then PPDV5/k3 else 0 end)"},
    {"KNJIGAIR", "UKPROM", "( izsapdv+izbezpdv+osn10+osn20 )"},
    {"KNJIGAIR", "UKPROMSA", "( izsapdv+osn10+osn20  )"},
};

// What a stop writes to standard error: during a run, and during a rebuild that changed nothing.
inline const std::string kRunStopLine =
    "Velmor je zaustavljen pre kraja nadgradnje; svaka izvršena naredba je sačuvana, a ponovno "
    "pokretanje Velmora završava nadgradnju.";
inline const std::string kRebuildStopLine =
    "Velmor je zaustavljen pre kraja rekonstrukcije; baza je ostavljena kakva je bila.";

// The start lines of the table creators, in call order, with the column-upgrade list's own
// lines between them.
inline const std::vector<std::string> kStartLines = {
    "CrtRACUNI ",
    "Crtserial",
    "CrtIODATA",
    "Crt OT01",
    "Crt RADNICI",
    "Crt SPISAK",
    "Crt RADNIKUG",
    "Crt OBRADE",
    "Crt LD22PD",
    "Crt OBRPAR",
    "Crt RV",
    "Crt OSR01",
    "Crt FNALOG ",
    "Crt OT KEP",
    "CrtKALO ",
    "CrtPOPDV ",
    "CrtCENART ",
    "Crtnkalkk ",
    "Crtnkalkx ",
    "Crtnkalkb ",
    "CrtJURNAL ",
    "CrtJPAROVI ",
    "crtxmlref.",
    "crtjob.",
    "crt_TR.",
    "crtfnref",
    "crtavansref.",
    " CLRNULA ",
    " databaseupgrade ",
    "Crtblagajna ",
    "CrtKNJIGAIRT ",
    "CrtKNJIGAPRT ",
    "CrtRNALOG ",
    "CrtMDU ",
    "CrtArena ",
    "CrtPK1 ",
    "CRTPAZAR  najbolji način...",
    "CrtPROMETR ",
    "CrtPROMETLOG ",
    "TRRAC-izmena-INTEGER-0-NOT NULL",
};

// The last line of the point-of-sale list, right before the accounts and indexes.
inline const std::string kLastListLine = "stolovi-height-integer-30-NOT NULL";

inline const std::vector<std::string> kIndexDrops = {
    "DROP INDEX PROMET_SIFART ;",  "DROP INDEX PROMET_RACUN  ;", "DROP INDEX PROMET_SIFKON ;",
    "DROP INDEX PROMET_SIFSTO ;",  "DROP INDEX NMDA_SIFART ;",   "DROP INDEX NKALKULA_SIFART ;",
    "DROP INDEX NKALKULA_BRDOK ;", "DROP INDEX NKALK_BRDOK ;",   "DROP INDEX NKALKULA_OBJ ;",
    "DROP INDEX NKALK_OBJ ;",
};
inline const std::vector<std::string> kIndexCreates = {
    "CREATE INDEX PROMET_SIFART ON PROMET (SIFART);",
    "CREATE INDEX PROMET_RACUN ON PROMET (RACUN);",
    "CREATE INDEX PROMET_SIFKON ON PROMET (SIFKON);",
    "CREATE INDEX PROMET_SIFSTO ON PROMET (SIFSTO);",
    "CREATE INDEX NMDA_SIFART ON NMDA (SIFART);",
    "CREATE INDEX NKALKULA_SIFART ON NKALKULA (SIFART);",
    "CREATE INDEX NKALKULA_BRDOK ON NKALKULA (BRDOK);",
    "CREATE INDEX NKALK_BRDOK ON NKALK (BRDOK);",
    "CREATE INDEX NKALKULA_OBJ ON NKALKULA (OBJ);",
    "CREATE INDEX NKALK_OBJ ON NKALK (OBJ);",
};

// ---------------------------------------------------------------------------------------------

// The built program as a user runs it without a screen, in the current folder.
inline ProcessResult runUnattended(const std::string& argument) {
  return runProcess(velmorExecutable(), {argument},
                    {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"});
}

// An upgraded fixture database at path (named by connection.ini in the current folder) with
// invoices rows in KNJIGAIR and debts rows in DUGOVI: big enough that a backup takes a while.
inline void makeBigDatabase(const std::string& path, int invoices, int debts) {
  createFixtureDatabase(path);
  writeSettings(path);
  const ProcessResult upgrade = runUnattended(path);
  if (upgrade.status != 0) throw std::runtime_error("the upgrade failed: " + upgrade.err);
  exec(path, "EXECUTE BLOCK AS DECLARE i INTEGER = 100; BEGIN WHILE (i < " +
                 std::to_string(100 + invoices) +
                 ") DO BEGIN INSERT INTO KNJIGAIR (ID, RB, BRRN, NAZKOM, JMBGPIB, UKUPNO, IZSAPDV, "
                 "PDV20, OSN20) VALUES (:i, :i, 'F-' || :i, 'Kupac broj ' || :i || ' d.o.o. Novi "
                 "Sad', '1000' || :i, 1200, 1200, 200, 1000); i = i + 1; END END");
  exec(path, "EXECUTE BLOCK AS DECLARE i INTEGER = 100; BEGIN WHILE (i < " +
                 std::to_string(100 + debts) +
                 ") DO BEGIN INSERT INTO DUGOVI (ID, IZNOS) VALUES (:i, :i); i = i + 1; END END");
}

// Standard output split into lines (a line break inside a logged statement splits it too).
inline std::vector<std::string> outputLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every expected line appears, in this order, among the lines (others may come between).
inline void expectInOrder(const std::vector<std::string>& lines,
                          const std::vector<std::string>& expected) {
  auto at = lines.begin();
  for (const std::string& line : expected) {
    auto found = std::find(at, lines.end(), line);
    if (found == lines.end()) {
      ADD_FAILURE() << "missing or out of order: \"" << line << "\"";
      return;
    }
    at = found + 1;
  }
}

// The last lines of the output equal the expected lines.
inline void expectTail(const std::vector<std::string>& lines,
                       const std::vector<std::string>& expected) {
  ASSERT_GE(lines.size(), expected.size());
  const std::vector<std::string> tail(lines.end() - static_cast<long>(expected.size()),
                                      lines.end());
  EXPECT_EQ(tail, expected);
}

// Names of the user relations: "T" for a table, "V" for a view.
inline std::map<std::string, std::string> relations(const std::string& path) {
  std::map<std::string, std::string> all;
  for (const auto& row : rows(path,
                              "SELECT TRIM(RDB$RELATION_NAME), "
                              "IIF(RDB$VIEW_BLR IS NULL, 'T', 'V') FROM RDB$RELATIONS "
                              "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0")) {
    all[row[0]] = row[1];
  }
  return all;
}

// "rows TABLE N" for each of the tables, read in one statement.
inline std::vector<std::string> rowCountLines(const std::string& path,
                                              const std::vector<std::string>& tables) {
  if (tables.empty()) return {};
  std::string counts;
  for (const std::string& table : tables) {
    counts += std::string(counts.empty() ? "" : ", ") + "(SELECT COUNT(*) FROM \"" + table + "\")";
  }
  const auto countRow = rows(path, "SELECT " + counts + " FROM RDB$DATABASE").at(0);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    lines.push_back("rows " + tables[i] + " " + countRow[i]);
  }
  return lines;
}

// "generator NAME VALUE" for each user generator, read in one statement.
inline std::vector<std::string> generatorLines(const std::string& path) {
  std::vector<std::string> generators;
  std::string values;
  for (const auto& row : rows(path,
                              "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
                              "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0")) {
    generators.push_back(row[0]);
    values += std::string(values.empty() ? "" : ", ") + "GEN_ID(\"" + row[0] + "\", 0)";
  }
  if (generators.empty()) return {};
  const auto valueRow = rows(path, "SELECT " + values + " FROM RDB$DATABASE").at(0);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < generators.size(); ++i) {
    lines.push_back("generator " + generators[i] + " " + valueRow[i]);
  }
  return lines;
}

// "TABLE.COLUMN" of every column of the user relations.
inline std::set<std::string> columnKeys(const std::string& path) {
  std::set<std::string> keys;
  for (const auto& row : rows(path,
                              "SELECT TRIM(rf.RDB$RELATION_NAME) || '.' || TRIM(rf.RDB$FIELD_NAME) "
                              "FROM RDB$RELATION_FIELDS rf JOIN RDB$RELATIONS r "
                              "ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME "
                              "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0")) {
    keys.insert(row[0]);
  }
  return keys;
}

inline const ColumnInfo* findColumn(const std::vector<ColumnInfo>& columns,
                                    const std::string& name) {
  for (const ColumnInfo& column : columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

// Everything the upgrade and the view rebuild leave in the fixture database.
inline void expectUpgradedSchema(const std::string& path) {
  const auto relationKinds = relations(path);
  auto kind = [&](const std::string& name) {
    auto found = relationKinds.find(name);
    return found == relationKinds.end() ? std::string("absent") : found->second;
  };

  // Tables with their generators and their active before-insert triggers.
  std::set<std::string> generators;
  for (const auto& row : rows(path,
                              "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
                              "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0")) {
    generators.insert(row[0]);
  }
  std::map<std::string, std::vector<std::string>> triggers;
  for (const auto& row :
       rows(path,
            "SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
            "COALESCE(RDB$TRIGGER_INACTIVE, 0) FROM RDB$TRIGGERS "
            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0")) {
    triggers[row[0]] = {row[1], row[2], row[3]};
  }
  for (const std::string& table : kCreatedTables) {
    EXPECT_EQ(kind(table), "T") << table;
    EXPECT_TRUE(generators.count(table + "_GEN")) << table;
    EXPECT_EQ(triggers[table + "_ID"], (std::vector<std::string>{table, "1", "0"})) << table;
  }
  EXPECT_EQ(kind("NKALKF"), "absent");

  // Views: seven re-created, FNW dropped; each reads what the upgrade made.
  for (const std::string& view : kViews) {
    EXPECT_EQ(kind(view), "V") << view;
    EXPECT_NO_THROW(value(path, "SELECT COUNT(*) FROM " + view)) << view;
  }
  EXPECT_EQ(kind("FNW"), "absent");

  // Every column of the three lists, and the obsolete column gone.
  const std::set<std::string> keys = columnKeys(path);
  for (const ListColumn& column : listColumns()) {
    EXPECT_TRUE(keys.count(column.key())) << column.key();
  }
  EXPECT_FALSE(keys.count("NFSD14.DAT11"));

  std::map<std::string, std::vector<ColumnInfo>> tables;
  auto columnOf = [&](const std::string& table, const std::string& name) -> const ColumnInfo* {
    if (!tables.count(table)) tables[table] = columns(path, table);
    return findColumn(tables[table], name);
  };
  auto expectTypes = [&](const auto& types) {
    for (const ColumnType& expected : types) {
      const ColumnInfo* column = columnOf(expected.table, expected.column);
      ASSERT_NE(column, nullptr) << expected.table << "." << expected.column;
      EXPECT_EQ(column->type, expected.type) << expected.table << "." << expected.column;
    }
  };
  expectTypes(kRetypedColumns);
  expectTypes(kFirstDefinitions);
  EXPECT_EQ(columnOf("NKALK", "KURS")->defaultSource, "DEFAULT 0");
  EXPECT_EQ(columnOf("FIRMA", "MESTOOT")->defaultSource, "DEFAULT 'Vudedazi'");
  for (const Computed& expected : kComputed) {
    const ColumnInfo* column = columnOf(expected.table, expected.column);
    ASSERT_NE(column, nullptr) << expected.table << "." << expected.column;
    EXPECT_NE(column->computedSource.find(expected.fragment), std::string::npos)
        << expected.table << "." << expected.column << ": " << column->computedSource;
  }
  // The computed columns evaluate, with the redefined expressions.
  EXPECT_EQ(rows(path, "SELECT CENA, IZNOS, PRVRED, RAZLIKA, ULK FROM NKALKULA WHERE ID = 1"),
            (std::vector<std::vector<std::string>>{
                {"80.00000", "6000.00000000", "8000.0000", "2000.0000", "100.000"}}));
  EXPECT_NO_THROW(rows(path, "SELECT * FROM NKALKULA"));
  EXPECT_NO_THROW(rows(path, "SELECT * FROM KNJIGAPR"));
  EXPECT_NO_THROW(rows(path, "SELECT * FROM KNJIGAIR"));

  // Texts outside ASCII and with line breaks reach the rows as defaults.
  EXPECT_EQ(rows(path, "SELECT DTR, DFOOTDNO FROM FIRMA"),
            (std::vector<std::vector<std::string>>{
                {"DEVIZNI RAČUN",
                 "NAPOMENA : Izvozna faktura \r\n         (Poreklo robe Republika Srbija)."}}));

  // The lines with quantity zero are gone (the first run has no DRAZLIKA yet).
  EXPECT_EQ(value(path, "SELECT COUNT(*) FROM NKALKULA WHERE KOLICINA = 0"), "0");
  EXPECT_EQ(value(path, "SELECT COUNT(*) FROM NKALKULA"), "7");

  EXPECT_EQ(rows(path,
                 "SELECT TRIM(KONTO), NAZKON FROM KPLAN "
                 "WHERE KONTO IN ('5510', '5791', '9500') ORDER BY KONTO"),
            (std::vector<std::vector<std::string>>{{"5510", "TROSKOVI REPREZENTACIJE"},
                                                   {"5791", "TROSKOVI AKCIZA "},
                                                   {"9500", "NOSIOCI TROSKOVA PROIZVODNJE"}}));

  for (const IndexDefinition& index : kIndexes) {
    EXPECT_EQ(rows(path, std::string("SELECT TRIM(i.RDB$RELATION_NAME), TRIM(s.RDB$FIELD_NAME), "
                                     "COALESCE(i.RDB$INDEX_INACTIVE, 0) FROM RDB$INDICES i "
                                     "JOIN RDB$INDEX_SEGMENTS s "
                                     "ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
                                     "WHERE i.RDB$INDEX_NAME = '") +
                             index.name + "'"),
              (std::vector<std::vector<std::string>>{{index.table, index.column, "0"}}))
        << index.name;
  }
}

}  // namespace velmor::testing::upgraded
