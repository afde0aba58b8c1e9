// The trade and stock table creators on real databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app/upgrade.h"
#include "schema/creation.h"
#include "schema/steps.h"
#include "tests/support/creation_checks.h"
#include "tests/support/testing.h"

namespace velmor {
namespace {

using Lines = std::vector<std::string>;

// Expected column texts of a freshly created RNALOG. columnTexts is compared as a whole list, so
// both the definitions and their order must match. The seven columns after KONTAKT follow in the
// order the creator appends them, which matches the seven addition lines that cases() expects.
const Lines kRnalogColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "BRDOK VARCHAR(20) DEFAULT '.' NOT NULL UTF8",
    "OBJ VARCHAR(10) DEFAULT '01' NOT NULL UTF8",
    "SIFKOM VARCHAR(10) DEFAULT '0000000' NOT NULL UTF8",
    "DATUM DATE DEFAULT 'TODAY' NOT NULL",
    "DATUMKRAJ DATE DEFAULT 'TODAY' NOT NULL",
    "BRRACUNA VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "VD VARCHAR(3) DEFAULT 'BLG' NOT NULL UTF8",
    "BD VARCHAR(13) DEFAULT '.' NOT NULL UTF8",
    "IZNUSLUGA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "IZNMAT NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "LIMIT NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "ZATVOREN INTEGER DEFAULT 0 NOT NULL",
    "OPIS VARCHAR(512) DEFAULT '.' NOT NULL UTF8",
    "OPIS1 VARCHAR(512) DEFAULT '.' NOT NULL UTF8",
    "OPIS2 VARCHAR(512) DEFAULT '.' NOT NULL UTF8",
    "KONTAKT VARCHAR(100) DEFAULT '.' NOT NULL UTF8",
    // the additions that the new table lacks
    "SERIAL VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "MODEL VARCHAR(20) DEFAULT '.' NOT NULL UTF8",
    "MARKA VARCHAR(20) DEFAULT '.' NOT NULL UTF8",
    "TIP VARCHAR(20) DEFAULT '.' NOT NULL UTF8",
    "TABLICE VARCHAR(20) DEFAULT 'LE' NOT NULL UTF8",
    "GARANCIJA VARCHAR(100) DEFAULT '.' NOT NULL UTF8",
    "KM INTEGER DEFAULT 0 NOT NULL",
};

// Column texts of a fresh MDU. STOPA defaults to 20 here, but on an older MDU that lacks it the
// creator adds STOPA with default 0, as OlderServiceTableGetsItsRateWithDefaultZero checks.
const Lines kMduColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "SIFUSL VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "NAZUSL VARCHAR(50) DEFAULT 'Usluga po r.satu' NOT NULL UTF8",
    "JEDMERE VARCHAR(10) DEFAULT 'R.SAT' NOT NULL UTF8",
    "NORMATIV NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "CENA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "STOPA NUMERIC(18,2) DEFAULT 20 NOT NULL",
};

// Column texts of a fresh ARENA. The TARIFA default is a Cyrillic letter and TR defaults to
// 'BRLK'; NewRowsTakeTheTextDefaults reads both back. PRODC defaults to 20 while the other amounts
// default to 0.
const Lines kArenaColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "BROTKUPA VARCHAR(20) DEFAULT 'AR' NOT NULL UTF8",
    "SIFART VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "STOPA VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "TARIFA VARCHAR(20) DEFAULT 'Г' NOT NULL UTF8",
    "DATUM DATE DEFAULT 'TODAY' NOT NULL",
    "IME VARCHAR(50) DEFAULT '0' NOT NULL UTF8",
    "ADRESA VARCHAR(50) DEFAULT 'Adresa' NOT NULL UTF8",
    "JMBG VARCHAR(50) DEFAULT 'JMBG' NOT NULL UTF8",
    "BRLK VARCHAR(50) DEFAULT 'BRLK' NOT NULL UTF8",
    "TR VARCHAR(50) DEFAULT 'BRLK' NOT NULL UTF8",
    "MODEL VARCHAR(50) DEFAULT 'model' NOT NULL UTF8",
    "IMEI VARCHAR(50) DEFAULT 'imei' NOT NULL UTF8",
    "BOJA VARCHAR(50) DEFAULT 'boja' NOT NULL UTF8",
    "OPREMA VARCHAR(50) DEFAULT 'oprema' NOT NULL UTF8",
    "MEMORIJA VARCHAR(50) DEFAULT 'memorija' NOT NULL UTF8",
    "OTKUPLJEN INTEGER DEFAULT 0 NOT NULL",
    "PLACEN INTEGER DEFAULT 0 NOT NULL",
    "PRODAT INTEGER DEFAULT 0 NOT NULL",
    "DPROD DATE DEFAULT 'TODAY' NOT NULL",
    "OTKUPC NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "RUC NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PRODC NUMERIC(18,2) DEFAULT 20 NOT NULL",
};

const Lines kKaloColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "SIFKALO VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "KALOSTOPA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OPIS VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
};

// Column texts of a fresh CENART. Prices and rates keep two decimals, while the four quantity
// columns from ULAZ to PSNAB keep three.
const Lines kCenartColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "OBJ VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "NAZOB VARCHAR(30) DEFAULT '.' NOT NULL UTF8",
    "VCEN VARCHAR(2) DEFAULT 'NB' NOT NULL UTF8",
    "SIFART VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "NAZART VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "CENA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PLANC NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "NKOR NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "NNAB NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "NPRO NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "NDAT DATE DEFAULT 'TODAY' NOT NULL",
    "STOPA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "AKCIZA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "ULAZ NUMERIC(18,3) DEFAULT 0 NOT NULL",
    "ZADUZENJE NUMERIC(18,3) DEFAULT 0 NOT NULL",
    "PSPRO NUMERIC(18,3) DEFAULT 0 NOT NULL",
    "PSNAB NUMERIC(18,3) DEFAULT 0 NOT NULL",
};

// The calculation-line tables: the discount pair only in F and K; TIP and VC defaults differ.
Lines calculationLineColumns(const std::string& tip, const std::string& vc, bool discount) {
  // Columns shared by all four calculation-line tables, in table order. Quantities and prices keep
  // three decimals, and the two rates keep one.
  Lines columns = {
      "ID INTEGER DEFAULT 0 NOT NULL",
      "BRDOK VARCHAR(10) DEFAULT '' NOT NULL UTF8",
      "SIFART VARCHAR(20) DEFAULT '' NOT NULL UTF8",
      "REDBR INTEGER DEFAULT 0 NOT NULL",
      "KOLICINA NUMERIC(18,3) DEFAULT 0 NOT NULL",
      "CENAN NUMERIC(18,3) DEFAULT 0 NOT NULL",
      "CENAP NUMERIC(18,3) DEFAULT 0 NOT NULL",
      "PSTOPAP NUMERIC(18,1) DEFAULT 0 NOT NULL",
      "PSTOPA NUMERIC(18,1) DEFAULT 0 NOT NULL",
  };
  // PRABAT and IRABAT go between PSTOPA and TIP. As a result, TIP and every column after it sit
  // two places later in NKALKF and NKALKK than in NKALKX and NKALKB.
  if (discount) {
    columns.push_back("PRABAT NUMERIC(18,1) DEFAULT 0 NOT NULL");
    columns.push_back("IRABAT NUMERIC(18,3) DEFAULT 0 NOT NULL");
  }
  // tip and vc are pasted into the quoted default as they are, so tip "F" gives "TIP CHAR(1)
  // DEFAULT 'F' NOT NULL". TIP carries no UTF8 suffix, while VC, a VARCHAR, does.
  columns.push_back("TIP CHAR(1) DEFAULT '" + tip + "' NOT NULL");
  columns.push_back("VRSTA CHAR(1) DEFAULT '0' NOT NULL");
  columns.push_back("VC VARCHAR(2) DEFAULT '" + vc + "' NOT NULL UTF8");
  columns.push_back("OBJ VARCHAR(10) DEFAULT '' NOT NULL UTF8");
  columns.push_back("LOCK INTEGER DEFAULT 0 NOT NULL");
  return columns;
}

// Window lines of the creators that announce the table first: the start line, then the table line
// with its restart notice, then the generator and trigger lines.
Lines longFormLines(const std::string& start, const std::string& table) {
  return {start,
          "KREIRANA JE TABELA " + table +
              " - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA DOSTUPNA.",
          "GENERISANJE " + table + " GENERATORA - KRAJ !!!",
          "GENERISANJE " + table + " TRIGERA - KRAJ !!!"};
}

// Window lines of the other creators, in the reverse order of longFormLines: generator first, then
// trigger, and the table line with its restart notice last.
Lines shortFormLines(const std::string& start, const std::string& table) {
  return {start, table + "_GEN generator", "Triger " + table + "_ID napravljen ",
          "Tabela " + table + " kreirana. Pokreni ponovo program."};
}

// Takes lines by value, so the caller's list is left unchanged. It appends one addition line per
// name, in the given order; for example, {"KM"} adds "Potrebno Dodavanje polja <KM> !".
Lines withAdditions(Lines lines, const Lines& columns) {
  for (const std::string& column : columns) {
    lines.push_back("Potrebno Dodavanje polja <" + column + "> !");
  }
  return lines;
}

// One creator under test: the procedure name passed to create, the table it makes, the exact
// expected column texts and the expected window lines.
struct Case {
  std::string procedure;
  std::string table;
  Lines columns;
  Lines firstLines;  // the log list on an empty database
};

// Lets gtest name a failing parameter by its procedure instead of printing the whole struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.procedure; }

// Nine creators. Only RNALOG gets addition lines on an empty database, because its creator adds
// seven columns after making the table. NKALKX and NKALKB share one column list, neither with the
// discount pair.
std::vector<Case> cases() {
  return {
      {"crtrnalog", "RNALOG", kRnalogColumns,
       withAdditions(longFormLines("CrtRNALOG ", "RNALOG"),
                     {"SERIAL", "MODEL", "MARKA", "TIP", "TABLICE", "GARANCIJA", "KM"})},
      {"crtmdu", "MDU", kMduColumns, longFormLines("CrtMDU ", "MDU")},
      {"crtarena", "ARENA", kArenaColumns, longFormLines("CrtArena ", "ARENA")},
      {"crtkalo", "KALO", kKaloColumns, shortFormLines("CrtKALO ", "KALO")},
      {"crtcenart", "CENART", kCenartColumns, shortFormLines("CrtCENART ", "CENART")},
      {"crtnkalkf", "NKALKF", calculationLineColumns("F", "VP", true),
       shortFormLines("Crtnkalkf ", "NKALKF")},
      {"crtnkalkk", "NKALKK", calculationLineColumns("K", "MP", true),
       shortFormLines("Crtnkalkk ", "NKALKK")},
      {"crtnkalkx", "NKALKX", calculationLineColumns("X", "MP", false),
       shortFormLines("Crtnkalkx ", "NKALKX")},
      {"crtnkalkb", "NKALKB", calculationLineColumns("X", "MP", false),
       shortFormLines("Crtnkalkb ", "NKALKB")},
  };
}

using TradeTablesTest = testing::EmptyDatabaseTest;

// Combines the empty-database fixture, which supplies db, window and create, with a Case
// parameter.
class TradeMemberTest : public TradeTablesTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TradeMemberTest, CreatesTableGeneratorAndTriggerOnceWithTheirLines) {
  const Case& c = GetParam();
  create(c.procedure);

  EXPECT_EQ(window.lines, c.firstLines);
  EXPECT_EQ(testing::columnTexts(db, c.table), c.columns);
  EXPECT_TRUE(testing::generatorExists(db, c.table + "_GEN"));
  // The generator stands at 1 right after creation, not at 0.
  EXPECT_EQ(testing::generatorValue(db, c.table + "_GEN"), 1);
  EXPECT_TRUE(testing::triggerExists(db, c.table + "_ID"));
  EXPECT_EQ(testing::logMessages(), Lines{}) << "no line of these members goes to the log file";

  // Only the window list is cleared. The second call then shows that on an existing table the
  // creator writes just its start line and leaves the columns and the generator as they were.
  window.lines.clear();
  create(c.procedure);
  EXPECT_EQ(window.lines, Lines{c.firstLines.front()});
  EXPECT_EQ(testing::columnTexts(db, c.table), c.columns);
  EXPECT_EQ(testing::generatorValue(db, c.table + "_GEN"), 1);

  // The trigger replaces an ID of 0 with the generator's next value but keeps an explicit 40. The
  // generator stood at 1, so the first row gets 2.
  testing::exec(db, "INSERT INTO " + c.table + " (ID) VALUES (0)");
  testing::exec(db, "INSERT INTO " + c.table + " (ID) VALUES (40)");
  EXPECT_EQ(testing::rows(db, "SELECT ID FROM " + c.table + " ORDER BY ID"),
            (std::vector<Lines>{{"2"}, {"40"}}));
}

// Each instance takes its procedure name as its suffix, for example
// Members/TradeMemberTest.CreatesTableGeneratorAndTriggerOnceWithTheirLines/crtrnalog. All the
// procedure names are plain letters, which gtest accepts as names.
INSTANTIATE_TEST_SUITE_P(Members, TradeMemberTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.procedure;
                         });

// An older RNALOG with only ID and OBJ and one row. The creator skips the table line but still
// makes the generator and trigger, then adds the twelve missing columns in its own order, which
// differs from the column order of a fresh table.
TEST_F(TradeTablesTest, OlderWorkOrderTableGetsTheAdditionsAndItsMissingGeneratorAndTrigger) {
  testing::exec(db, "CREATE TABLE RNALOG (ID INTEGER DEFAULT 0 NOT NULL, OBJ VARCHAR(10))");
  testing::exec(db, "INSERT INTO RNALOG (ID, OBJ) VALUES (5, '01')");

  create("crtrnalog");

  EXPECT_EQ(window.lines, withAdditions({"CrtRNALOG ", "GENERISANJE RNALOG GENERATORA - KRAJ !!!",
                                         "GENERISANJE RNALOG TRIGERA - KRAJ !!!"},
                                        {"SERIAL", "MODEL", "BRDOK", "MARKA", "TIP", "TABLICE",
                                         "OPIS", "OPIS1", "OPIS2", "KONTAKT", "GARANCIJA", "KM"}));
  const Lines columns = testing::columnTexts(db, "RNALOG");
  // The additions' definitions, not those of the CREATE TABLE statement.
  EXPECT_NE(
      std::find(columns.begin(), columns.end(), "OPIS VARCHAR(500) DEFAULT '.' NOT NULL UTF8"),
      columns.end());
  // The added BRDOK is VARCHAR(20) with default '0', while a fresh table gives it default '.'.
  // Likewise, the added OPIS above is VARCHAR(500), against 512 in a fresh table.
  EXPECT_NE(
      std::find(columns.begin(), columns.end(), "BRDOK VARCHAR(20) DEFAULT '0' NOT NULL UTF8"),
      columns.end());
  // The two original columns plus twelve additions give 14.
  EXPECT_EQ(columns.size(), 14u);
  // The new generator starts at 1 whatever the existing row's ID 5 is.
  EXPECT_EQ(testing::generatorValue(db, "RNALOG_GEN"), 1);
  // The existing row survives the added columns.
  EXPECT_EQ(testing::value(db, "SELECT COUNT(*) FROM RNALOG"), "1");
}

// MDU starts with only ID and SIFUSL. STOPA is the one column added, making three, and its
// addition line is the last line in the window.
TEST_F(TradeTablesTest, OlderServiceTableGetsItsRateWithDefaultZero) {
  testing::exec(db, "CREATE TABLE MDU (ID INTEGER DEFAULT 0 NOT NULL, SIFUSL VARCHAR(10))");
  create("crtmdu");
  const Lines columns = testing::columnTexts(db, "MDU");
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[2], "STOPA NUMERIC(18,2) DEFAULT 0 NOT NULL");
  EXPECT_EQ(window.lines.back(), "Potrebno Dodavanje polja <STOPA> !");
}

// An existing KALO stops this creator after its start line. Unlike with RNALOG, no missing
// generator or trigger is made.
TEST_F(TradeTablesTest, SelectProbeMemberLeavesAnExistingTableWithoutGeneratorAlone) {
  testing::exec(db, "CREATE TABLE KALO (ID INTEGER DEFAULT 0 NOT NULL)");
  create("crtkalo");
  EXPECT_EQ(window.lines, Lines{"CrtKALO "});
  EXPECT_FALSE(testing::generatorExists(db, "KALO_GEN"));
  EXPECT_FALSE(testing::triggerExists(db, "KALO_ID"));
}

// CENART_GEN already stands at 7 and there is no table. The creator makes the table and the
// trigger but no generator, so the generator line is absent, the value is kept, and the trigger's
// first ID is 8.
TEST_F(TradeTablesTest, SelectProbeMemberKeepsAnExistingGeneratorsValue) {
  testing::exec(db, "CREATE GENERATOR CENART_GEN");
  testing::exec(db, "SET GENERATOR CENART_GEN TO 7");
  create("crtcenart");
  EXPECT_EQ(window.lines, (Lines{"CrtCENART ", "Triger CENART_ID napravljen ",
                                 "Tabela CENART kreirana. Pokreni ponovo program."}));
  EXPECT_EQ(testing::generatorValue(db, "CENART_GEN"), 7);
  testing::exec(db, "INSERT INTO CENART (ID) VALUES (0)");
  EXPECT_EQ(testing::value(db, "SELECT ID FROM CENART"), "8");
}

// Inserting only ID shows the stored text defaults. The Cyrillic TARIFA default reads back
// unchanged, and NKALKF takes its TIP and VC from calculationLineColumns. NKALKX, built without
// the discount pair, rejects a PRABAT value.
TEST_F(TradeTablesTest, NewRowsTakeTheTextDefaults) {
  create("crtarena");
  create("crtnkalkf");
  create("crtnkalkx");
  testing::exec(db, "INSERT INTO ARENA (ID) VALUES (0)");
  EXPECT_EQ(testing::rows(db, "SELECT TARIFA, TR FROM ARENA"), (std::vector<Lines>{{"Г", "BRLK"}}));
  testing::exec(db, "INSERT INTO NKALKF (ID) VALUES (0)");
  EXPECT_EQ(testing::rows(db, "SELECT TIP, VC, BRDOK FROM NKALKF"),
            (std::vector<Lines>{{"F", "VP", ""}}));
  EXPECT_ANY_THROW(testing::exec(db, "INSERT INTO NKALKX (ID, PRABAT) VALUES (0, 1)"));
}

// Runs a whole upgrade on a fixture database named in the written settings. It writes the start
// line of crtnkalkb but never that of crtnkalkf, and afterwards only NKALKB exists.
TEST_F(TradeTablesTest, TheUpgradeNeverCreatesTheInvoiceCalculationLines) {
  const std::string fixture = folder.file("fixture.fdb");
  testing::createFixtureDatabase(fixture);
  testing::writeSettings(fixture);
  Upgrade upgrade(window, fixture);
  try {
    upgrade.nadgradi();
  } catch (const std::exception&) {
    // Later steps are not this test's concern; the table creators ran first.
  }
  EXPECT_NE(std::find(window.lines.begin(), window.lines.end(), "Crtnkalkb "), window.lines.end());
  EXPECT_EQ(std::find(window.lines.begin(), window.lines.end(), "Crtnkalkf "), window.lines.end());
  EXPECT_FALSE(testing::relationExists(fixture, "NKALKF"));
  EXPECT_TRUE(testing::relationExists(fixture, "NKALKB"));
}

}  // namespace
}  // namespace velmor
