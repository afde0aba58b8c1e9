// The view rebuild and the seven reporting views, on real databases: the fixture plus the
// tables and columns that the upgrade adds and the views read.
#include "schema/views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/upgrade.h"
#include "db/fb.h"
#include "tests/support/testing.h"

namespace {

namespace vt = velmor::testing;
namespace views = velmor::views;
using Rows = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// The seven views in the order the rebuild creates them.
const Lines kSeven = {"FDPU", "FT", "ART", "FRD", "FRC", "VRKARTICA", "VAVANSI"};

// Eight drop lines, FNW first, then seven creates; a drop line is written for each name even when
// the view is absent, so later runs expect all fifteen.
const Lines kFifteenLines = {
    "test - DROP VIEW FNW ",       "test - DROP VIEW FRC ",      "test - DROP VIEW ART ",
    "test - DROP VIEW FRD ",       "test - DROP VIEW FT ",       "test - DROP VIEW FDPU ",
    "test - DROP VIEW VRKARTICA ", "test - DROP VIEW VAVANSI ",  "CREATE ->  VIEW FDPU ",
    "CREATE ->  VIEW FT ",         "CREATE ->  VIEW ART ",       "CREATE ->  VIEW FRD ",
    "CREATE ->  VIEW FRC ",        "CREATE ->  VIEW VRKARTICA ", "CREATE ->  VIEW VAVANSI ",
};

// Blue is set after the last drop line and yellow after the last create, as the event order in
// CreatesTheSevenFromTheirTextsAndDropsFnw shows.
const vt::RecordingWindow::Color kBlue{0, 0, 255};
const vt::RecordingWindow::Color kYellow{255, 255, 0};

// What the upgrade sequence adds and the views read, each added only when missing.
struct Addition {
  // One ALTER TABLE ADD, built as table, column and definition with single spaces between them.
  const char* table;
  const char* column;
  const char* definition;
};
// Fifteen columns added to five tables, in this order; those that already exist in the fixture are
// skipped.
const Addition kAdditions[] = {
    {"OBJEKAT", "K_PROIZVOD", "varchar(7) DEFAULT '9600' NOT NULL COLLATE UTF8"},
    {"OBJEKAT", "K_PAZARDPU", "varchar(7) DEFAULT '2419' NOT NULL COLLATE UTF8"},
    {"OBJEKAT", "K_9500", "varchar(7) DEFAULT '9500' NOT NULL COLLATE UTF8"},
    {"OBJEKAT", "K_9020", "varchar(7) DEFAULT '9020' NOT NULL COLLATE UTF8"},
    {"NKALK", "KURS", "NUMERIC(18,3) DEFAULT 0 NOT NULL"},
    {"NKALKULA", "DRAZLIKA", "numeric(18,3) DEFAULT 0 NOT NULL"},
    {"NKALKULA", "AKCIZA", "numeric(18,2) DEFAULT 0 NOT NULL"},
    {"NKALKULA", "LOTBR", "varchar(20) DEFAULT '0' NOT NULL COLLATE UTF8"},
    {"NMDA", "AKCIZA", "numeric(18,2) DEFAULT 0 NOT NULL"},
    {"NMDA", "USLUGA", "INTEGER DEFAULT 0 NOT NULL"},
    {"NMDA", "STOPA", "numeric(18,1) DEFAULT 20 NOT NULL"},
    {"TRRAC", "INVBR", "varchar(10) DEFAULT '' NOT NULL COLLATE UTF8"},
    {"TRRAC", "IZNPDV20N", "numeric(18,2) DEFAULT 0 NOT NULL"},
    {"TRRAC", "IZNPDV10N", "numeric(18,2) DEFAULT 0 NOT NULL"},
    {"TRRAC", "OBRNUTO20", "numeric(18,2) DEFAULT 0 NOT NULL"},
};

// NKALKB is created only when the fixture lacks it; FDPU reads its rows by BRDOK, OBJ and PSTOPA.
const char* const kNkalkb =
    "CREATE TABLE NKALKB (ID INTEGER DEFAULT 0 NOT NULL,"
    " BRDOK VARCHAR(10) DEFAULT '' NOT NULL COLLATE UTF8,"
    " SIFART VARCHAR(20) DEFAULT '' NOT NULL COLLATE UTF8, REDBR INTEGER DEFAULT 0 NOT NULL,"
    " KOLICINA NUMERIC(18,3) DEFAULT 0 NOT NULL, CENAN NUMERIC(18,3) DEFAULT 0 NOT NULL,"
    " CENAP NUMERIC(18,3) DEFAULT 0 NOT NULL, PSTOPAP NUMERIC(18,1) DEFAULT 0 NOT NULL,"
    " PSTOPA NUMERIC(18,1) DEFAULT 0 NOT NULL, TIP CHAR(1) DEFAULT 'X' NOT NULL,"
    " VRSTA CHAR(1) DEFAULT '0' NOT NULL, VC VARCHAR(2) DEFAULT 'MP' NOT NULL COLLATE UTF8,"
    " OBJ VARCHAR(10) DEFAULT '' NOT NULL COLLATE UTF8, LOCK INTEGER DEFAULT 0 NOT NULL,"
    " CONSTRAINT PK_NKALKB PRIMARY KEY (ID))";

// AVANSREF holds the references that VAVANSI sums per advance and article.
const char* const kAvansref =
    "CREATE TABLE AVANSREF (ID INTEGER DEFAULT 0 NOT NULL,"
    " AVANS_REFFAK VARCHAR(10) DEFAULT '' NOT NULL COLLATE UTF8,"
    " AVANS_REFAV VARCHAR(10) DEFAULT '' NOT NULL COLLATE UTF8,"
    " AVANS_REFSIFART VARCHAR(10) DEFAULT '' NOT NULL COLLATE UTF8,"
    " AVANS_REFPRVREDP NUMERIC(12,2) DEFAULT 0 NOT NULL, CONSTRAINT PK_AVANS PRIMARY KEY (ID))";

// Units and articles of the samples, apart from the fixture's rows.
const char* const kSampleMasters =
    "INSERT INTO OBJEKAT (SIFOB, NAZOB, VCEN, K_ROBE, K_RAZ, K_TROSAK, K_PRIHOD, K_UKALK20,"
    " K_UKALK8, K_PROIZVOD, K_PAZARDPU, K_9500, K_9020) VALUES ('T1', 'Prvi', 'NB', '1321',"
    " '1322', '5011', '6041', '13401', '13411', '9601', '2411', '9501', '9021');\n"
    "INSERT INTO OBJEKAT (SIFOB, NAZOB, VCEN) VALUES ('T2', 'Drugi', 'VP');\n"
    "INSERT INTO NMDA (SIFART, NAZART, CENA, PLANC, NNAB, NKOR) VALUES ('TA1', 'Artikal',"
    " 9, 7, 5, 7);\n";

class ViewsTest : public ::testing::Test {
 protected:
  // The settings name the same database that was prepared, so a rebuild with no argument probes
  // and changes one database.
  void SetUp() override {
    prepare(path);
    vt::writeSettings(path);
  }

  // Static so the probe test can prepare a second database the same way.
  static void prepare(const std::string& database) {
    vt::createFixtureDatabase(database);
    for (const Addition& addition : kAdditions) {
      // Adding only missing columns lets prepare run on a fixture that already has some of them
      // without failing.
      if (!vt::columnExists(database, addition.table, addition.column)) {
        vt::exec(database, std::string("ALTER TABLE ") + addition.table + " ADD " +
                               addition.column + " " + addition.definition);
      }
    }
    if (!vt::relationExists(database, "NKALKB")) vt::exec(database, kNkalkb);
    if (!vt::relationExists(database, "AVANSREF")) vt::exec(database, kAvansref);
    // The sample masters are inserted on every call, after all columns exist, since they fill
    // K_PROIZVOD and the other added unit columns.
    vt::runScript(database, kSampleMasters);
  }

  // The rebuild of a window whose dbpath is dbpath; the settings file names path.
  void rebuild(const std::string& dbpath = "") {
    // Clears the recordings so each rebuild is compared on its own lines, colours and events.
    window.lines.clear();
    window.colors.clear();
    window.events.clear();
    // An empty dbpath means path; fdpu() is the step that drops and recreates the views.
    velmor::Upgrade(window, dbpath.empty() ? path : dbpath).fdpu();
  }

  bool viewExists(const std::string& name) {
    // A non-null RDB$VIEW_BLR keeps tables out, and vt::value answers "<no row>" when no view of
    // that name exists.
    return vt::value(path,
                     "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$VIEW_BLR IS "
                     "NOT NULL AND RDB$RELATION_NAME = '" +
                         name + "'") != "<no row>";
  }

  vt::TempFolder folder;
  std::string path = folder.file("knjig.fdb");
  vt::RecordingWindow window;
};

// The source the server keeps for a view: the text after "AS" without the closing ";".
std::string storedSource(const std::string& text) {
  // Example: "CREATE VIEW X (\r\nA)\r\nAS\r\nSELECT 1;\r\n" yields "SELECT 1", with the trailing
  // semicolon and CRLF stripped.
  const std::string as = "\r\nAS\r\n";
  std::string source = text.substr(text.find(as) + as.size());
  while (!source.empty() && (source.back() == ';' || isspace(source.back()))) source.pop_back();
  return source;
}

TEST_F(ViewsTest, CreatesTheSevenFromTheirTextsAndDropsFnw) {
  // The fixture ships an FNW view, which the rebuild must remove and not recreate.
  ASSERT_TRUE(viewExists("FNW"));  // the fixture's old view
  rebuild();

  EXPECT_EQ(window.lines, kFifteenLines);
  Lines expectedEvents;
  // Expected order: eight drop lines, then blue, then seven create lines, then yellow.
  for (std::size_t i = 0; i < 8; ++i) expectedEvents.push_back("line:" + kFifteenLines[i]);
  expectedEvents.push_back("color:0,0,255");
  for (std::size_t i = 8; i < 15; ++i) expectedEvents.push_back("line:" + kFifteenLines[i]);
  expectedEvents.push_back("color:255,255,0");
  EXPECT_EQ(window.events, expectedEvents);

  EXPECT_FALSE(viewExists("FNW"));
  // Each view's stored source must equal its memo text after "AS", so the views come from these
  // texts and not from another copy.
  for (const views::CreateStep& create : views::createOrder()) {
    SCOPED_TRACE(create.view);
    ASSERT_TRUE(viewExists(create.view));
    EXPECT_EQ(vt::value(path,
                        "SELECT RDB$VIEW_SOURCE FROM RDB$RELATIONS WHERE "
                        "RDB$RELATION_NAME = '" +
                            create.view + "'"),
              storedSource(views::memoText(create.memo)));
  }
}

TEST(ViewTexts, AreTheMemoLinesJoinedByCrLf) {
  for (const views::CreateStep& create : views::createOrder()) {
    SCOPED_TRACE(create.memo);
    const Lines& lines = views::memoLines(create.memo);
    // At least two lines each: the header and the body.
    ASSERT_GT(lines.size(), 1u);
    std::string joined = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) joined += "\r\n" + lines[i];
    // Lines are joined by CRLF with none after the last, which is why storedSource splits on
    // "\r\nAS\r\n".
    EXPECT_EQ(views::memoText(create.memo), joined);
    EXPECT_EQ(lines.front(), "CREATE VIEW " + create.view + " (");
  }
  // These two names give no lines.
  EXPECT_TRUE(views::memoLines("Memo_fdpu").empty());
  EXPECT_TRUE(views::memoLines("Memo_fnw").empty());
}

TEST_F(ViewsTest, SecondRunDropsAndCreatesTheSevenAgain) {
  rebuild();
  const Lines first = window.lines;
  // A row read through a view before and after shows the second run's views are live.
  vt::exec(path,
           "INSERT INTO TRRAC (ID, DATUM, SIFKOM, BD, IZNRN, VALUTA) VALUES (101, '2024-05-07', "
           "'S9', 'X-1', 100, '2024-06-01')");
  // The row inserted between runs is read through FT after the second rebuild, so the recreated
  // view is live; one such invoice gives two FT rows.
  rebuild();

  EXPECT_EQ(first, kFifteenLines);
  EXPECT_EQ(window.lines, kFifteenLines);
  // Exactly one blue and one yellow per run, because the recordings are cleared before each
  // rebuild.
  EXPECT_EQ(window.colors, (std::vector<vt::RecordingWindow::Color>{kBlue, kYellow}));
  for (const std::string& view : kSeven) EXPECT_TRUE(viewExists(view)) << view;
  EXPECT_EQ(vt::value(path, "SELECT count(*) FROM FT WHERE SIF = 'S9'"), "2");
}

TEST_F(ViewsTest, FnwOverTheLedgerViewsIsDroppedFirst) {
  rebuild();
  // This FNW reads FT, FRC and FRD; the rebuild still succeeds because FNW is the first view
  // dropped, before the views it depends on.
  vt::exec(path,
           "CREATE VIEW FNW (BN, KON) AS SELECT BN, KON FROM FT UNION SELECT BN, KON FROM FRC "
           "UNION SELECT BN, KON FROM FRD");
  rebuild();

  EXPECT_EQ(window.lines, kFifteenLines);
  EXPECT_FALSE(viewExists("FNW"));
  for (const std::string& view : kSeven) EXPECT_TRUE(viewExists(view)) << view;
}

// A command-line database other than the settings file's: the probes read the former, the
// drops and creates reach the latter.
TEST_F(ViewsTest, ProbesReadDbpathWhileDropsAndCreatesReachTheSettingsDatabase) {
  const std::string probed = folder.file("probed.fdb");
  // The probed database gets the same tables and samples, but loses FNW, so the probe for FNW
  // finds nothing there.
  prepare(probed);
  vt::exec(probed, "DROP VIEW FNW");

  rebuild(probed);
  EXPECT_EQ(window.lines, kFifteenLines);
  // Existence is judged in probed and drops are run against path, so FNW survives in the settings
  // database.
  EXPECT_TRUE(viewExists("FNW"));  // absent where the probe looked, so never dropped here
  for (const std::string& view : kSeven) {
    EXPECT_TRUE(viewExists(view)) << view;
    EXPECT_FALSE(vt::relationExists(probed, view)) << view;
  }

  // Still absent where the probes look: nothing is dropped and the first create meets the
  // view it made last time.
  EXPECT_THROW(rebuild(probed), velmor::db::Error);
  // Nine lines: eight drop lines with nothing dropped, then the first create, which fails because
  // FDPU already exists in the settings database.
  EXPECT_EQ(window.lines, Lines(kFifteenLines.begin(), kFifteenLines.begin() + 9));
  for (const std::string& view : kSeven) EXPECT_TRUE(viewExists(view)) << view;
}

TEST_F(ViewsTest, RefusedCreateLeavesTheListBlueAndTheLaterViewsAbsent) {
  // Without OBRNUTO20 the FT create is refused, after FDPU has been created.
  vt::exec(path, "ALTER TABLE TRRAC DROP OBRNUTO20");  // FT reads it

  EXPECT_THROW(rebuild(), velmor::db::Error);
  Lines expected(kFifteenLines.begin(), kFifteenLines.begin() + 10);
  // Ten lines: eight drops, FDPU and the refused FT; blue was set after the drops, but yellow
  // never comes.
  EXPECT_EQ(window.lines, expected);
  EXPECT_EQ(window.colors, std::vector<vt::RecordingWindow::Color>{kBlue});
  EXPECT_TRUE(viewExists("FDPU"));
  for (const char* view : {"FT", "ART", "FRD", "FRC", "VRKARTICA", "VAVANSI"}) {
    EXPECT_FALSE(viewExists(view)) << view;
  }

  // The next run drops only FDPU and creates all seven.
  vt::exec(path, "ALTER TABLE TRRAC ADD OBRNUTO20 numeric(18,2) DEFAULT 0 NOT NULL");
  // The next run finds only FDPU among the seven, drops it, creates all seven, and still writes
  // all fifteen lines.
  rebuild();
  EXPECT_EQ(window.lines, kFifteenLines);
  for (const std::string& view : kSeven) EXPECT_TRUE(viewExists(view)) << view;
}

TEST_F(ViewsTest, RefusedDropStopsBeforeAnyCreate) {
  rebuild();
  // VAVANSI_USE depends on VAVANSI, the last of the eight drops, so that drop is refused.
  vt::exec(path, "CREATE VIEW VAVANSI_USE (N) AS SELECT AVBRDOK FROM VAVANSI");

  EXPECT_THROW(rebuild(), velmor::db::Error);
  // All eight drop lines are written, the first seven drops succeed, no create is reached and no
  // colour is set.
  EXPECT_EQ(window.lines, Lines(kFifteenLines.begin(), kFifteenLines.begin() + 8));
  EXPECT_TRUE(window.colors.empty());
  for (const char* view : {"FRC", "ART", "FRD", "FT", "FDPU", "VRKARTICA"}) {
    EXPECT_FALSE(viewExists(view)) << view;
  }
  EXPECT_TRUE(viewExists("VAVANSI"));
}

TEST_F(ViewsTest, FtPostsEachAmountOnceAndIznpdv10UnderTheIznpdv8Filter) {
  rebuild();
  vt::runScript(path,
                "INSERT INTO TRRAC (ID, DATUM, SIFKOM, BD, IZNRN, KONTO, KONTOTR, IZNPDV10, "
                "IZNPDV8, VALUTA) VALUES (101, '2024-05-07', 'S9', 'X-1', 100, '4350', '5000', 0, "
                "5, '2024-06-01');\n"
                "INSERT INTO TRRAC (ID, DATUM, SIFKOM, BD, IZNRN, KONTO, KONTOTR, IZNPDV10, "
                "IZNPDV8, VALUTA) VALUES (102, '2024-05-07', 'S9', 'X-2', 50, '4350', '5000', 7, "
                "3, '2024-06-01');\n"
                // Two equal invoices: one posting line each, not two.
                "INSERT INTO TRRAC (ID, DATUM, SIFKOM, BD, IZNRN, KONTO, KONTOTR, VALUTA) VALUES "
                "(103, '2024-05-08', 'S9', 'X-3', 10, '4350', '5000', '2024-06-01');\n"
                "INSERT INTO TRRAC (ID, DATUM, SIFKOM, BD, IZNRN, KONTO, KONTOTR, VALUTA) VALUES "
                "(104, '2024-05-08', 'S9', 'X-3', 10, '4350', '5000', '2024-06-01');\n"
                // Every amount zero: no line.
                "INSERT INTO TRRAC (ID, DATUM, SIFKOM, BD, IZNRN, VALUTA) VALUES "
                "(105, '2024-05-09', 'S9', 'X-4', 0, '2024-06-01');\n");

  // Each invoice gives ID 1 crediting KONTO with IZNRN and ID 5 debiting KONTOTR with IZNRN less
  // IZNPDV10 (X-2: 50 − 7 = 43). ID 3 carries IZNPDV10 only when it is non-zero, and ID 4 carries
  // IZNPDV10 whenever IZNPDV8 is set, so X-1 gets a 0.00 line. The two identical X-3 invoices give
  // one line per ID, and the all-zero X-4 gives none.
  EXPECT_EQ(vt::rows(path,
                     "SELECT trim(BD), ID, BN, BRDOK, KON, cast(DUG AS numeric(18,2)), "
                     "cast(POT AS numeric(18,2)) FROM FT WHERE SIF = 'S9' ORDER BY 1, 2"),
            (Rows{
                {"X-1", "1", "TR-0507", "TR-0507", "4350", "0.00", "100.00"},
                {"X-1", "4", "TR-0507", "TR-0507", "2710", "0.00", "0.00"},
                {"X-1", "5", "TR-0507", "TR-0507", "5000", "100.00", "0.00"},
                {"X-2", "1", "TR-0507", "TR-0507", "4350", "0.00", "50.00"},
                {"X-2", "3", "TR-0507", "TR-0507", "2710", "7.00", "0.00"},
                {"X-2", "4", "TR-0507", "TR-0507", "2710", "7.00", "0.00"},
                {"X-2", "5", "TR-0507", "TR-0507", "5000", "43.00", "0.00"},
                {"X-3", "1", "TR-0508", "TR-0508", "4350", "0.00", "10.00"},
                {"X-3", "5", "TR-0508", "TR-0508", "5000", "10.00", "0.00"},
            }));
}

TEST_F(ViewsTest, FrcAndFrdSkipZeroQuantitiesAndMissingArticles) {
  rebuild();
  const std::string insert =
      "INSERT INTO NKALKULA (ID, BRDOK, DATUM, OBJ, SIFART, TIP, KOLICINA, CENAP, PSTOPA, LOTBR) "
      "VALUES ";
  // Only 101 (C, 2 × 30) and 104 (D, 3 × PLANC 7) should appear; zero quantities and the unknown
  // article ZZ are left out of both views.
  vt::runScript(
      path, insert + "(101, 'VP-1', '2024-05-10', 'T1', 'TA1', 'C', 2, 30, 0, 'L9');\n" + insert +
                "(102, 'VP-1', '2024-05-10', 'T1', 'TA1', 'C', 0, 50, 0, 'L9');\n" + insert +
                "(103, 'VP-1', '2024-05-10', 'T1', 'ZZ', 'C', 4, 10, 0, 'L9');\n" + insert +
                "(104, 'VP-1', '2024-05-10', 'T1', 'TA1', 'D', 3, 0, 0, 'L9');\n" + insert +
                "(105, 'VP-1', '2024-05-10', 'T1', 'TA1', 'D', 0, 0, 0, 'L9');\n" + insert +
                "(106, 'VP-1', '2024-05-10', 'T1', 'ZZ', 'D', 5, 0, 0, 'L9');\n");

  const std::string select =
      "SELECT ID, BN, BD, KON, cast(DUG AS numeric(18,2)), cast(POT AS numeric(18,2)), OJ, VRSTA "
      "FROM ";
  // FRC posts 2 × 30 = 60 to four accounts of unit T1: K_TROSAK 5011 and K_9500 9501 as debits,
  // K_ROBE 1321 and K_9020 9021 as credits; BD is "RN-" followed by LOTBR. FRD posts 21 to
  // K_PROIZVOD 9601 and K_9500 9501.
  EXPECT_EQ(vt::rows(path, select + "FRC WHERE BRDOK = 'VP-1' ORDER BY ID"),
            (Rows{
                {"1", "VP-1", "RN-L9", "5011", "60.00", "0.00", "T1", "Utr.za pro."},
                {"2", "VP-1", "RN-L9", "1321", "0.00", "60.00", "T1", "Utr.za pro."},
                {"3", "VP-1", "RN-L9", "9021", "0.00", "60.00", "T1", "Utr.za pro."},
                {"4", "VP-1", "RN-L9", "9501", "60.00", "0.00", "T1", "Utr.za pro."},
            }));
  // Valued at the article's PLANC (7).
  EXPECT_EQ(vt::rows(path, select + "FRD WHERE BRDOK = 'VP-1' ORDER BY ID"),
            (Rows{
                {"1", "VP-1", "RN-L9", "9601", "21.00", "0.00", "T1", "Utr.za pro."},
                {"2", "VP-1", "RN-L9", "9501", "0.00", "21.00", "T1", "Utr.za pro."},
            }));
}

TEST_F(ViewsTest, FdpuSplitsVatAtFifteenAndNeedsHeaderAndUnit) {
  rebuild();
  vt::runScript(path,
                "INSERT INTO NKALK (ID, BRDOK, DATUM) VALUES (101, 'DP-20', '2024-05-20');\n"
                "INSERT INTO NKALK (ID, BRDOK, DATUM) VALUES (102, 'DP-15', '2024-05-20');\n"
                "INSERT INTO NKALK (ID, BRDOK, DATUM) VALUES (103, 'DP-0', '2024-05-20');\n"
                "INSERT INTO NKALK (ID, BRDOK, DATUM) VALUES (104, 'DP-U', '2024-05-20');\n"
                "INSERT INTO NKALKB (ID, BRDOK, TIP, OBJ, KOLICINA, CENAP, PSTOPA) VALUES "
                "(1, 'DP-20', 'B', 'T1', 1, 120, 20);\n"
                "INSERT INTO NKALKB (ID, BRDOK, TIP, OBJ, KOLICINA, CENAP, PSTOPA) VALUES "
                "(2, 'DP-15', 'B', 'T1', 1, 115, 15);\n"
                "INSERT INTO NKALKB (ID, BRDOK, TIP, OBJ, KOLICINA, CENAP, PSTOPA) VALUES "
                "(3, 'DP-0', 'B', 'T1', 1, 100, 0);\n"
                // No header; no unit.
                "INSERT INTO NKALKB (ID, BRDOK, TIP, OBJ, KOLICINA, CENAP, PSTOPA) VALUES "
                "(4, 'DP-H', 'B', 'T1', 1, 100, 20);\n"
                "INSERT INTO NKALKB (ID, BRDOK, TIP, OBJ, KOLICINA, CENAP, PSTOPA) VALUES "
                "(5, 'DP-U', 'B', 'NOPE', 1, 100, 20);\n");

  // Rate 20 uses rows 9 and 13 (4700 and K_UKALK20 13401), rate 15 uses rows 10 and 14 (4710 and
  // K_UKALK8 13411), and rate 0 has none of these rows.
  EXPECT_EQ(vt::rows(path,
                     "SELECT BN, REDBR, KON FROM FDPU WHERE BN IN ('DP-20', 'DP-15', 'DP-0') AND "
                     "REDBR IN (9, 10, 13, 14) ORDER BY BN, REDBR"),
            (Rows{
                {"DP-15", "10", "4710"},
                {"DP-15", "14", "13411"},
                {"DP-20", "9", "4700"},
                {"DP-20", "13", "13401"},
            }));
  // 120 at 20 % holds 120 × 20 / 120 = 20 of VAT, credited to 4700 and debited to 13401, while row
  // 3 credits the full 120 to K_ROBE.
  EXPECT_EQ(vt::rows(path,
                     "SELECT REDBR, KON, cast(DUG AS numeric(18,2)), cast(POT AS numeric(18,2)), "
                     "VRSTA, BD FROM FDPU WHERE BN = 'DP-20' AND REDBR IN (3, 9, 13)"
                     " ORDER BY REDBR"),
            (Rows{
                {"3", "1321", "0.00", "120.00", "Prodato ", "B"},
                {"9", "4700", "0.00", "20.00", "Priprem.", "B"},
                {"13", "13401", "20.00", "0.00", "Priprem.", "B"},
            }));
  // A line without an NKALK header, or with a unit missing from OBJEKAT, yields no FDPU rows.
  EXPECT_EQ(vt::value(path, "SELECT count(*) FROM FDPU WHERE BN IN ('DP-H', 'DP-U')"), "0");
}

TEST_F(ViewsTest, ArtSwapsNkorAndNnabAndNeverDividesByZero) {
  rebuild();
  const std::string insert =
      "INSERT INTO NKALKULA (ID, BRDOK, DATUM, OBJ, SIFART, TIP, KOLICINA, CENAP) VALUES ";
  // Type F adds nothing to ULK; missing article and missing unit give no row.
  vt::runScript(path, insert + "(101, 'AR-1', '2024-05-11', 'T1', 'TA1', 'F', 4, 10);\n" + insert +
                          "(102, 'AR-1', '2024-05-11', 'T1', 'ZZ', 'F', 4, 10);\n" + insert +
                          "(103, 'AR-1', '2024-05-11', 'NOPE', 'TA1', 'F', 4, 10);\n");

  // The article holds NNAB 5 and NKOR 7, but ART reports them swapped; with type F nothing enters
  // ULAZ, so both per-unit prices come out 0.00 without a division by zero.
  EXPECT_EQ(vt::rows(path,
                     "SELECT OBJ, SIFART, NAZART, NKOR, NNAB, cast(ULAZ AS numeric(18,3)), "
                     "cast(PSPRO AS numeric(18,2)), cast(PSNAB AS numeric(18,2)) FROM ART "
                     "WHERE SIFART IN ('TA1', 'ZZ') OR OBJ = 'NOPE'"),
            (Rows{{"T1", "TA1", "Artikal", "5.00", "7.00", "0.000", "0.00", "0.00"}}));
}

TEST_F(ViewsTest, VrkarticaEntersTransfersAndPassThroughLines) {
  rebuild();
  const std::string insert =
      "INSERT INTO NKALKULA (ID, BRDOK, DATUM, OBJ, SIFKOM, SIFART, TIP, KOLICINA, CENAN, CENAP, "
      "PSTOPA) VALUES ";
  vt::runScript(path,
                "INSERT INTO NKALK (ID, BRDOK, DATUM) VALUES (101, 'VX-1', '2024-05-12');\n"
                "INSERT INTO NKALK (ID, BRDOK, DATUM) VALUES (102, 'VX-2', '2024-05-12');\n"
                "INSERT INTO NKALK (ID, BRDOK, DATUM) VALUES (103, 'VL-1', '2024-05-12');\n" +
                    insert + "(101, 'VX-1', '2024-05-12', 'T1', 'T1', 'TA1', 'X', 3, 0, 0, 0);\n" +
                    insert + "(102, 'VX-2', '2024-05-12', 'T1', 'T2', 'TA1', 'X', 3, 0, 0, 0);\n" +
                    insert +
                    "(103, 'VL-1', '2024-05-12', 'T1', 'T2', 'TA1', 'L', 2, 10, 15, 0);\n");

  const std::string select =
      "SELECT OBJ, cast(ULAZ AS numeric(18,3)), cast(IZLAZ AS numeric(18,3)), "
      "cast(ZAD AS numeric(18,2)), cast(RAZ AS numeric(18,2)) FROM VRKARTICA WHERE ";
  // With SIFKOM equal to OBJ, the X line moves −3 into T1; with SIFKOM T2 it moves +3.
  EXPECT_EQ(vt::rows(path, select + "BRDOK = 'VX-1' AND OBJ = 'T1'"),
            (Rows{{"T1", "-3.000", "0.000", "0.00", "0.00"}}));
  EXPECT_EQ(vt::rows(path, select + "BRDOK = 'VX-2' AND OBJ = 'T1'"),
            (Rows{{"T1", "3.000", "0.000", "0.00", "0.00"}}));
  // Branch 4 lists the line under its SIFKOM, valued at CENAN; branch 5 under its own unit.
  EXPECT_EQ(vt::rows(path, select + "BRDOK = 'VL-1' ORDER BY OBJ"),
            (Rows{
                {"T1", "2.000", "2.000", "30.00", "30.00"},
                {"T2", "-2.000", "0.000", "-20.00", "0.00"},
            }));
}

TEST_F(ViewsTest, VavansiSumsTheReferencesOfEachAdvance) {
  rebuild();
  const std::string line =
      "INSERT INTO NKALKULA (ID, BRDOK, DATUM, RN, OBJ, SIFART, TIP, KOLICINA, CENAP, PSTOPA) "
      "VALUES ";
  const std::string ref =
      "INSERT INTO AVANSREF (ID, AVANS_REFAV, AVANS_REFSIFART, AVANS_REFPRVREDP) VALUES ";
  vt::runScript(path,
                line + "(101, 'AV-A', '2024-05-13', 'R1', 'T1', 'TA1', 'H', 1, 100, 0);\n" + line +
                    "(102, 'AV-B', '2024-05-13', 'R2', 'T1', 'TA1', 'H', 1, 100, 0);\n" + line +
                    "(103, 'AV-C', '2024-05-13', 'R3', 'T1', 'TA1', 'H', 1, 100, 0);\n" + line +
                    "(104, 'AV-C', '2024-05-13', 'R3', 'T1', 'TA1', 'H', 1, 100, 0);\n" + ref +
                    "(1, 'AV-B', 'TA1', 30);\n" + ref + "(2, 'AV-B', 'TA1', 20);\n" + ref +
                    "(3, 'AV-B', 'TA2', 99);\n" + ref + "(4, 'AV-C', 'TA1', 10);\n");

  // AVIZNOS is the advance amount, 100 even for AV-C's two identical lines. AVISK sums the
  // matching references: AV-B gets 30 + 20 = 50, with TA2's 99 left out, and AV-C's one reference
  // of 10 is expected as 20. AVOST is AVIZNOS − AVISK, and AV-A, with no references, keeps all
  // 100.
  EXPECT_EQ(vt::rows(path,
                     "SELECT AVBRDOK, AVRN, NAZART, AVSIFART, cast(AVIZNOS AS numeric(18,2)), "
                     "cast(AVISK AS numeric(18,2)), cast(AVOST AS numeric(18,2)) FROM VAVANSI "
                     "WHERE AVBRDOK IN ('AV-A', 'AV-B', 'AV-C') ORDER BY AVBRDOK"),
            (Rows{
                {"AV-A", "R1", "Artikal", "TA1", "100.00", "0.00", "100.00"},
                {"AV-B", "R2", "Artikal", "TA1", "100.00", "50.00", "50.00"},
                {"AV-C", "R3", "Artikal", "TA1", "100.00", "20.00", "80.00"},
            }));
}

}  // namespace
