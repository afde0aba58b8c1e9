// The column-upgrade list and the point-of-sale column list on real databases, and the check
// that leaves out a type change which would shorten its column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "db/fb.h"
#include "schema/lists_data.h"
#include "schema/sequence_data.h"
#include "schema/steps.h"
#include "schema/type_change.h"
#include "tests/support/testing.h"

namespace velmor {
namespace {

using testing::occurrences;
using testing::RecordingWindow;

// Builds a quoted SQL string literal that can follow "DEFAULT " as it stands: 31 underscores, a
// CRLF, nine spaces, then the role text. For "(sastavio)" that is 1 + 31 + 2 + 9 + 10 + 1 = 54
// characters, quotes included.
std::string signature(const std::string& role) {
  return "'" + std::string(31, '_') + "\r\n" + std::string(9, ' ') + role + "'";
}
// The three signature texts are shared by the kUpgrade rows and by the stored-value check at the
// end of the first-run test. That check drops the outer quotes with substr(1, size - 2).
const std::string kTextA = signature("(sastavio)");
const std::string kTextB = signature("(kontrolisao)");
const std::string kTextC = signature("(odgovorno lice)");
// Built by hand rather than by signature(), but it keeps the same CRLF and nine-space indent
// inside its quotes.
const std::string kTextD =
    "'NAPOMENA : Izvozna faktura \r\n" + std::string(9, ' ') + "(Poreklo robe Republika Srbija).'";

// A column as the catalogue shows it after its first addition.
struct Expected {
  // Table name as written in the catalogue, in upper case; it is also the first half of the
  // "TABLE.COLUMN" key.
  std::string table;
  std::string column;
  // The type as the catalogue spells it, in upper case with its length or precision (VARCHAR(80),
  // NUMERIC(18,3)), compared as exact text.
  std::string type;
  // The whole default clause including the DEFAULT keyword, compared as text. In kChangedTypes it
  // is empty and never checked.
  std::string defaultSource;
  // Checked only for newly added columns; every row in the three lists sets it to true.
  bool notNull;
  // An empty collation means the test skips the collation check for that row, as it does for
  // numeric and date columns.
  std::string collation;
};

// clang-format off
const std::vector<Expected> kUpgrade = {
    {"TRRAC", "IZMENA", "INTEGER", "DEFAULT 0", true, ""},
    {"TRRAC", "BN", "VARCHAR(10)", "DEFAULT '.'", true, "UTF8"},
    {"TRRAC", "INVBR", "VARCHAR(10)", "DEFAULT ''", true, "UTF8"},
    {"USERS", "MASTERPWD", "VARCHAR(50)", "DEFAULT ''", true, "UTF8"},
    {"NMDA", "TEZINA", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"NMDA", "AKCIZA", "NUMERIC(18,2)", "DEFAULT 0", true, ""},
    {"NMDA", "BRUTO", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"NMDA", "KOMADA", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"NMDA", "USLUGA", "INTEGER", "DEFAULT 0", true, ""},
    {"FIRMA", "FNALOGALIMIT", "INTEGER", "DEFAULT 300", true, ""},
    {"FIRMA", "VER", "INTEGER", "DEFAULT 32", true, ""},
    {"FIRMA", "VER2", "INTEGER", "DEFAULT 0", true, ""},
    {"FIRMA", "OPIS", "VARCHAR(80)", "DEFAULT '.'", true, "UTF8"},
    {"FIRMA", "MESTOOT", "VARCHAR(80)", "DEFAULT 'Vudedazi'", true, "UTF8"},
    {"FIRMA", "TR3", "VARCHAR(70)", "DEFAULT 't.r.'", true, "UTF8"},
    {"FIRMA", "DTR", "VARCHAR(70)", "DEFAULT 'DEVIZNI RAČUN'", true, "UTF8"},
    {"FIRMA", "DTR1", "VARCHAR(70)", "DEFAULT '.'", true, "UTF8"},
    {"FIRMA", "DTR2", "VARCHAR(70)", "DEFAULT '.'", true, "UTF8"},
    {"FIRMA", "IBAN", "VARCHAR(70)", "DEFAULT 'IBAN'", true, "UTF8"},
    {"FIRMA", "ROKPLOT", "VARCHAR(50)", "DEFAULT '60 dana.'", true, "UTF8"},
    {"FIRMA", "BRCROT", "VARCHAR(50)", "DEFAULT 'br.c.r.obj '", true, "UTF8"},
    {"FIRMA", "OPISOT", "VARCHAR(70)", "DEFAULT '.'", true, "UTF8"},
    {"FIRMA", "OTKUP", "VARCHAR(10)", "DEFAULT '0'", true, "UTF8"},
    {"FIRMA", "MENJACNICA", "VARCHAR(10)", "DEFAULT '0'", true, "UTF8"},
    {"FIRMA", "RESTORAN", "VARCHAR(10)", "DEFAULT '0'", true, "UTF8"},
    {"FIRMA", "PROIZVODNJA", "VARCHAR(10)", "DEFAULT '0'", true, "UTF8"},
    {"NKALKULA", "DRAZLIKA", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"NKALKULA", "AKCIZA", "NUMERIC(18,2)", "DEFAULT 0", true, ""},
    {"KNJIGAPR", "K1", "NUMERIC(18,3)", "DEFAULT 0.2", true, ""},
    {"KNJIGAPR", "K2", "NUMERIC(18,3)", "DEFAULT 0.1", true, ""},
    {"KNJIGAPR", "K3", "NUMERIC(18,3)", "DEFAULT 0.08", true, ""},
    {"KNJIGAPR", "NEPDV20", "NUMERIC(18,2)", "DEFAULT 0", true, ""},
    {"KNJIGAPR", "NEPDV10", "NUMERIC(18,2)", "DEFAULT 0", true, ""},
    {"NKALKULA", "VRSTA", "VARCHAR(1)", "DEFAULT '0'", true, "UTF8"},
    {"OBJEKAT", "OPIS", "VARCHAR(70)", "DEFAULT '.'", true, "UTF8"},
    {"OBJEKAT", "K_PRIHODUSL", "VARCHAR(7)", "DEFAULT '6125'", true, "UTF8"},
    {"OBJEKAT", "K_PAZARDPU", "VARCHAR(7)", "DEFAULT '2419'", true, "UTF8"},
    {"OBJEKAT", "K_9500", "VARCHAR(7)", "DEFAULT '9500'", true, "UTF8"},
    {"OBJEKAT", "K_9020", "VARCHAR(7)", "DEFAULT '9020'", true, "UTF8"},
    {"OBJEKAT", "K_RUCPRO", "VARCHAR(7)", "DEFAULT '9129'", true, "UTF8"},
    {"OBJEKAT", "K_UKALK20PRO", "VARCHAR(7)", "DEFAULT '91240'", true, "UTF8"},
    {"OBJEKAT", "K_UKALK10PRO", "VARCHAR(7)", "DEFAULT '91241'", true, "UTF8"},
    {"OBJEKAT", "REALIZACIJA_DPU", "VARCHAR(1)", "DEFAULT '1'", true, "UTF8"},
    {"OBJEKAT", "FOOTNL", "VARCHAR(255)", "DEFAULT " + kTextA, true, "UTF8"},
    {"OBJEKAT", "FOOTNS", "VARCHAR(255)", "DEFAULT " + kTextB, true, "UTF8"},
    {"OBJEKAT", "FOOTND", "VARCHAR(255)", "DEFAULT " + kTextC, true, "UTF8"},
    {"LAGER", "JEDMER", "VARCHAR(5)", "DEFAULT 'KOM'", true, "UTF8"},
    {"NKALKULA", "LOTBR", "VARCHAR(20)", "DEFAULT '0'", true, "UTF8"},
    {"NKALKULA", "VELICINA", "VARCHAR(10)", "DEFAULT '0'", true, "UTF8"},
    {"PROMET", "VELICINA", "VARCHAR(10)", "DEFAULT '0'", true, "UTF8"},
    {"PROMETR", "VELICINA", "VARCHAR(10)", "DEFAULT '0'", true, "UTF8"},
    {"NKALK", "LOTBR", "VARCHAR(20)", "DEFAULT '0'", true, "UTF8"},
    {"NKALK", "IZJAVA", "INTEGER", "DEFAULT 0", true, ""},
    {"OBJEKAT", "FOOTL", "VARCHAR(255)", "DEFAULT " + kTextA, true, "UTF8"},
    {"OBJEKAT", "FOOTS", "VARCHAR(255)", "DEFAULT " + kTextB, true, "UTF8"},
    {"OBJEKAT", "FOOTD", "VARCHAR(255)", "DEFAULT " + kTextC, true, "UTF8"},
    {"FIRMA", "DFOOTL", "VARCHAR(255)", "DEFAULT " + kTextA, true, "UTF8"},
    {"FIRMA", "DFOOTS", "VARCHAR(255)", "DEFAULT " + kTextB, true, "UTF8"},
    {"FIRMA", "DFOOTD", "VARCHAR(255)", "DEFAULT " + kTextC, true, "UTF8"},
    {"FIRMA", "DFOOTDNO", "VARCHAR(255)", "DEFAULT " + kTextD, true, "UTF8"},
    {"NKALKK", "DRAZLIKA", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"NKALKK", "IR", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"NKALKK", "PR", "NUMERIC(18,1)", "DEFAULT 0", true, ""},
    {"TRRAC", "IZNPDV20N", "NUMERIC(18,2)", "DEFAULT 0", true, ""},
    {"TRRAC", "IZNPDV10N", "NUMERIC(18,2)", "DEFAULT 0", true, ""},
    {"TRRAC", "IZNPDV8N", "NUMERIC(18,2)", "DEFAULT 0", true, ""},
    {"NKALK", "OLAKSICA", "VARCHAR(20)", "DEFAULT ''", true, "UTF8"},
    {"NKALK", "UGOVOR", "VARCHAR(50)", "DEFAULT ''", true, "UTF8"},
    {"NKALK", "PORUCBENICA", "VARCHAR(50)", "DEFAULT ''", true, "UTF8"},
    {"FIRMA", "XMLFOLDER", "VARCHAR(70)", "DEFAULT 'c:\\XML'", true, "UTF8"},
    {"FIRMA", "LOTBR", "VARCHAR(20)", "DEFAULT '0'", true, "UTF8"},
    {"TRRAC", "OBRNUTO20", "NUMERIC(18,2)", "DEFAULT 0", true, ""},
    {"KNJIGAPRT", "NEPDV20", "NUMERIC(18,2)", "DEFAULT 0", true, ""},
    {"KNJIGAPRT", "NEPDV10", "NUMERIC(18,2)", "DEFAULT 0", true, ""},
    {"NKALKULA", "JOB", "NUMERIC(18,0)", "DEFAULT 0", true, ""},
    {"NKALK", "JOB", "NUMERIC(18,0)", "DEFAULT 0", true, ""},
    {"FNALOGA", "JOB", "NUMERIC(18,0)", "DEFAULT 0", true, ""},
    {"TRRAC", "JOB", "NUMERIC(18,0)", "DEFAULT 0", true, ""},
    {"TR", "JOB", "NUMERIC(18,0)", "DEFAULT 0", true, ""},
    {"NKALK", "SEF", "INTEGER", "DEFAULT 0", true, ""},
    {"TRRAC", "SEF", "INTEGER", "DEFAULT 0", true, ""},
    {"TR", "SEF", "INTEGER", "DEFAULT 0", true, ""},
    {"TR", "OBRNUTO20", "NUMERIC(18,2)", "DEFAULT 0", true, ""},
    {"FIRMA", "APIK", "VARCHAR(100)", "DEFAULT ''", true, "UTF8"},
};
// Columns that upgradefields_konobar adds, run after databaseupgrade in the first-run test. The
// MASTERPWD default here is the one stored when VELMOR_MASTERPWD is unset, as the password test
// confirms.
const std::vector<Expected> kPointOfSale = {
    {"FIRMA", "MASTERPWD", "VARCHAR(50)", "DEFAULT '90586'", true, "UTF8"},
    {"FIRMA", "PORUKA1", "VARCHAR(50)", "DEFAULT 'WI-FI sifra:'", true, "UTF8"},
    {"FIRMA", "PORUKA2", "VARCHAR(50)", "DEFAULT 'vetar-most'", true, "UTF8"},
    {"NMDA", "STOPA", "NUMERIC(18,1)", "DEFAULT 20", true, ""},
    {"NMDA", "POPUST", "NUMERIC(18,1)", "DEFAULT 0", true, ""},
    {"PROMET", "POPUST", "NUMERIC(18,1)", "DEFAULT 0", true, ""},
    {"IODATA", "POPUST", "NUMERIC(18,1)", "DEFAULT 0", true, ""},
    {"NMDA", "MINISTOK", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"NMDA", "FREK", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"PROMET", "STOPA", "NUMERIC(18,1)", "DEFAULT 0", true, ""},
    {"PROMET", "DATUMF", "DATE", "DEFAULT 'TODAY'", true, ""},
    {"PROMET", "BRDOK", "VARCHAR(10)", "DEFAULT '.'", true, "UTF8"},
    {"PROMET", "ODJAVA", "INTEGER", "DEFAULT 0", true, ""},
    {"PROMET", "ODJAVAK", "INTEGER", "DEFAULT 0", true, ""},
    {"PROMETR", "ODJAVA", "INTEGER", "DEFAULT 0", true, ""},
    {"PROMETR", "ODJAVAK", "INTEGER", "DEFAULT 0", true, ""},
    {"RASHOD", "ODJAVA", "INTEGER", "DEFAULT 0", true, ""},
    {"RASHOD", "ODJAVAK", "INTEGER", "DEFAULT 0", true, ""},
    {"IODATA", "FILE", "VARCHAR(50)", "DEFAULT '.'", true, "UTF8"},
    {"PROMET", "IDKOM", "INTEGER", "DEFAULT 0", true, ""},
    {"KAFANA", "PROMETID", "INTEGER", "DEFAULT 0", true, ""},
    {"KAFANA", "RASHODID", "INTEGER", "DEFAULT 0", true, ""},
    {"KAFANA", "RPROMETID", "INTEGER", "DEFAULT 0", true, ""},
    {"LAGER", "POPISANO", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"LAGER", "POPRAZ", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"DUGOVI", "DUZNICIID", "INTEGER", "DEFAULT 0", true, ""},
    {"DUGOVI", "SIFK", "VARCHAR(10)", "DEFAULT '0'", true, "UTF8"},
    {"CFGINI", "STATUS", "VARCHAR(20)", "DEFAULT 'RESTORAN'", true, "UTF8"},
    {"CFGINI", "FPRINTO", "VARCHAR(70)", "DEFAULT 'C:\\fprint'", true, "UTF8"},
    {"CFGINI", "DROPPUTANJA", "VARCHAR(70)", "DEFAULT 'C:\\'", true, "UTF8"},
    {"CFGINI", "DROPSYSPUTANJA", "VARCHAR(70)", "DEFAULT 'C:\\'", true, "UTF8"},
    {"CFGINI", "LOG_DIR", "VARCHAR(70)", "DEFAULT 'C:\\'", true, "UTF8"},
    {"CFGINI", "STAMPA", "VARCHAR(20)", "DEFAULT 'SIROKO'", true, "UTF8"},
    {"CFGINI", "PARANOJA", "VARCHAR(20)", "DEFAULT 'NE'", true, "UTF8"},
    {"CFGINI", "FIKSNISTO", "VARCHAR(20)", "DEFAULT 'NE'", true, "UTF8"},
    {"CFGINI", "NEMINUS", "VARCHAR(20)", "DEFAULT 'NE'", true, "UTF8"},
    {"CFGINI", "SALJE_RACUN_IZV", "INTEGER", "DEFAULT 1", true, ""},
    {"CFGINI", "SALJE_SANK_IZV", "INTEGER", "DEFAULT 1", true, ""},
    {"CFGINI", "SALJE_ISECAK_IZV", "INTEGER", "DEFAULT 1", true, ""},
    {"CFGINI", "SALJE_KUHINJA_IZV", "INTEGER", "DEFAULT 1", true, ""},
    {"CFGINI", "SALJE_PRODAJA_IZV", "INTEGER", "DEFAULT 1", true, ""},
    {"CFGINI", "AUTO_UPDATE", "INTEGER", "DEFAULT 0", true, ""},
    {"CFGINI", "AUTO_UPDATE_CLR", "INTEGER", "DEFAULT 0", true, ""},
    {"CFGINI", "AUTO_CITPRODAJE", "INTEGER", "DEFAULT 0", true, ""},
    {"CFGINI", "AUTO_CITZADUZENA", "INTEGER", "DEFAULT 1", true, ""},
    {"CFGINI", "AUTO_CITKALK", "INTEGER", "DEFAULT 1", true, ""},
    {"CFGINI", "NUMKBD", "INTEGER", "DEFAULT 0", true, ""},
    {"CFGINI", "PORT", "INTEGER", "DEFAULT 5", true, ""},
    {"CFGINI", "BAUDRATE", "INTEGER", "DEFAULT 38400", true, ""},
    {"CFGINI", "STOPBITS", "INTEGER", "DEFAULT 1", true, ""},
    {"CFGINI", "PARITY", "INTEGER", "DEFAULT 0", true, ""},
    {"CFGINI", "BYTESIZE", "INTEGER", "DEFAULT 8", true, ""},
    {"CFGINI", "DEVICE_INDEX", "INTEGER", "DEFAULT 6004", true, ""},
    {"CFGINI", "LOGICAL_NUMBER", "INTEGER", "DEFAULT 1", true, ""},
    {"RACUNI", "CEK", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"RACUNI", "KARTICA", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"RACUNI", "KES", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"RACUNI", "BRCEKA", "INTEGER", "DEFAULT 0", true, ""},
    {"RACUNI", "BRFAK", "INTEGER", "DEFAULT 0", true, ""},
    {"RACUNI", "RAZDUZENJE", "NUMERIC(18,3)", "DEFAULT 0", true, ""},
    {"STOLOVI", "PLAY", "INTEGER", "DEFAULT 0", true, ""},
    {"STOLOVI", "YOSA", "INTEGER", "DEFAULT 0", true, ""},
    {"STOLOVI", "XOSA", "INTEGER", "DEFAULT 0", true, ""},
    {"STOLOVI", "WIDTH", "INTEGER", "DEFAULT 100", true, ""},
    {"STOLOVI", "HEIGHT", "INTEGER", "DEFAULT 30", true, ""},
};
// clang-format on

// The type changes as the catalogue shows them afterwards (the repeated ones once).
const std::vector<Expected> kChangedTypes = {
    {"FIRMA", "VARS1", "CHAR(70)", "", true, ""},
    {"FIRMA", "VARS2", "CHAR(70)", "", true, ""},
    {"FIRMA", "NAZPR", "CHAR(100)", "", true, ""},
    {"FNALOGA", "BD", "CHAR(20)", "", true, ""},
    {"TRRAC", "BD", "CHAR(20)", "", true, ""},
    {"BLAGAJNA", "BD", "CHAR(20)", "", true, ""},
    {"NFSD14", "ADRK", "CHAR(70)", "", true, ""},
    {"NFSD14", "NAZK", "CHAR(100)", "", true, ""},
    {"NFSD14", "MESK", "CHAR(50)", "", true, ""},
    {"NFSD14", "ZIRK", "CHAR(30)", "", true, ""},
    {"NMDA", "NAZART", "VARCHAR(250)", "", true, ""},
    {"ISPORUKA", "OPISK", "CHAR(100)", "", true, ""},
    {"ISPORUKA", "ADRESAK", "CHAR(70)", "", true, ""},
    {"ISPORUKA", "NAMESTA", "CHAR(50)", "", true, ""},
    {"RKART", "OPIS", "VARCHAR(50)", "", true, ""},
    {"PROMET", "OPIS", "CHAR(70)", "", true, ""},
    {"PROMET", "SIFART", "CHAR(15)", "", true, ""},
    {"PROMETR", "SIFART", "CHAR(15)", "", true, ""},
};

// Reads log.txt from the working directory. When the run wrote no log, it yields an empty text, so
// occurrence counts come out as zero instead of the read failing.
std::string logText() {
  return testing::fileExists("log.txt") ? testing::readFile("log.txt") : std::string();
}

using Catalogue = std::map<std::string, testing::ColumnInfo>;  // "TABLE.COLUMN"

// Keys every column of the named tables as "TABLE.COLUMN". A table with no columns adds nothing,
// and later at() calls on a missing key throw std::out_of_range.
Catalogue catalogue(const std::string& db, const std::vector<std::string>& tables) {
  Catalogue all;
  for (const std::string& table : tables) {
    for (const auto& column : testing::columns(db, table)) all[table + "." + column.name] = column;
  }
  return all;
}

// Distinct table names in the order of first appearance. The catalogue then reads each table only
// once, even though FIRMA appears in dozens of rows.
std::vector<std::string> tablesOf(const std::vector<Expected>& expected) {
  std::vector<std::string> tables;
  for (const auto& e : expected) {
    if (std::find(tables.begin(), tables.end(), e.table) == tables.end()) tables.push_back(e.table);
  }
  return tables;
}

// Each test gets a fresh fixture database in its own temporary folder, plus a settings file naming
// that database. Steps objects are built per call, so only the database, log.txt and the recorded
// window lines carry state between runs.
class ListsTest : public ::testing::Test {
 protected:
  // Clears VELMOR_MASTERPWD so that a value left in the environment, or set by an earlier test,
  // cannot change the stored MASTERPWD default.
  void SetUp() override {
    ::unsetenv("VELMOR_MASTERPWD");
    // The settings file written below names this same path. Tests that need the two to differ
    // rewrite the settings to another database.
    db = folder.file("knjig.fdb");
    testing::createFixtureDatabase(db);
    testing::writeSettings(db);
  }

  // What the upgrade sequence does before its column lists and they rely on: the tables they
  // name, its own column list and the clean-up.
  void runEarlierSteps() {
    Steps steps(window, db);
    // These four creations come first because the column lists add columns to tables they make.
    for (const char* member : {"crtracun", "crtiodata", "crtnkalkk", "CRT_TR"})
      steps.create(member);
    // The upgrade sequence's own column list runs before the lists under test. Columns it adds
    // count as existing, which the "before" snapshots then record.
    sequence::addColumns(steps);
    // The clean-up step the sequence runs after its column list, kept in the same order.
    steps.clrnula();
    // Emptying the recorded lines lets window.lines.front() and lineIndex see only the output of
    // the step under test.
    window.lines.clear();
  }

  // A new Steps per call means a second call starts with no state carried over in memory.
  void databaseupgrade() { Steps(window, db).databaseupgrade(); }
  void upgradefieldsKonobar() { Steps(window, db).upgradefields_konobar(); }

  // Returns the position of the first exactly matching line, or -1. The tests treat -1 as "not
  // shown" and compare positions to check order.
  long lineIndex(const std::string& line) const {
    auto at = std::find(window.lines.begin(), window.lines.end(), line);
    return at == window.lines.end() ? -1 : at - window.lines.begin();
  }

  // Owns the temporary directory that holds knjig.fdb and any other database a test creates.
  testing::TempFolder folder;
  std::string db;
  // Records every line the steps show, in order; the assertions read it as the log list.
  RecordingWindow window;
};

// Checks the shape of the statement data without a database.
TEST(ListsDataTest, MultiLineTextsKeepTheirBreaksAndPaddedLines) {
  const auto& redefinitions = lists::computedRedefinitions();
  ASSERT_EQ(redefinitions.size(), 4u);
  for (const std::string& statement : redefinitions) {
    // The lists store line breaks as "\n\r" (LF then CR), never as CRLF.
    EXPECT_EQ(statement.find("\r\n"), std::string::npos);
    // The last two characters must not be a separator, so no empty line trails a statement.
    EXPECT_NE(statement.substr(statement.size() - 2), "\n\r");  // nothing after the last line
  }
  // IZNOS: lines 2 to 12 are 50 characters each.
  std::vector<std::string> lines;
  // Works on a copy because the loop erases each line and its two-character separator from the
  // front.
  std::string rest = redefinitions[1];
  // Each pass finds the next "\n\r", keeps the text before it as one line, and erases through the
  // separator. The search restarts at position 0 of what is left.
  for (auto at = rest.find("\n\r"); at != std::string::npos; at = rest.find("\n\r")) {
    lines.push_back(rest.substr(0, at));
    rest.erase(0, at + 2);
  }
  // The text after the last separator is the final line; with 11 separators that gives 12 lines.
  lines.push_back(rest);
  ASSERT_EQ(lines.size(), 12u);
  // Starts at index 1 because the first line, which holds the column's opening, is not padded to
  // 50.
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 50u) << i;
  // "end );" is 6 characters, and 44 spaces pad it to the same 50 as the other lines.
  EXPECT_EQ(lines[11], "end );" + std::string(44, ' '));

  // Additions keep the same separator rule as the redefinitions.
  for (const auto& row : lists::computedAdditions()) {
    EXPECT_EQ(row.expression.find("\r\n"), std::string::npos) << row.column;
  }
  // The eleventh addition, with its "\n\r" breaks and surrounding spaces spelled out exactly.
  EXPECT_EQ(lists::computedAdditions()[10].expression,
            " (cast(round( ( case \n\r when (cena<>0) and (cenan<>0) then ((cena/cenan)*100-100) "
            "\n\r else 0 end ) \n\r ,4) as decimal(18,4)))");

  // Of the 21 statements, the three at indices 3 to 5 repeat at 6 to 8. That is why kChangedTypes
  // has 21 - 3 = 18 rows.
  const auto& changes = lists::typeChanges();
  ASSERT_EQ(changes.size(), 21u);
  // std::equal compares elements 3, 4 and 5 with 6, 7 and 8 one by one.
  EXPECT_TRUE(std::equal(changes.begin() + 3, changes.begin() + 6, changes.begin() + 6));
}

// One input to typechange::parse. When parsed is false, the table, column and length fields are
// not read.
struct ParseCase {
  std::string statement;
  bool parsed;
  std::string table, column;
  int length;
};

// The cases show what parse accepts: lower case kept as written, an optional COLUMN keyword, a
// space before the length. It rejects non-text types, quoted names, a second statement and
// alterations other than TYPE.
TEST(TypeChangeTest, ParsesTextTypeChangesOnly) {
  const std::vector<ParseCase> cases = {
      {"ALTER TABLE NFSD14 ALTER COLUMN ADRK TYPE CHAR(70) ;", true, "NFSD14", "ADRK", 70},
      {"ALTER TABLE PROMET ALTER COLUMN BRDOK TYPE VARCHAR(30) ;", true, "PROMET", "BRDOK", 30},
      {"alter table prometr alter sifart type char (15)", true, "prometr", "sifart", 15},
      {"ALTER TABLE T ALTER COLUMN C TYPE NUMERIC(18,2) ;", false, "", "", 0},
      {"ALTER TABLE T ALTER COLUMN C TYPE INTEGER ;", false, "", "", 0},
      {"ALTER TABLE \"T\" ALTER COLUMN C TYPE CHAR(5) ;", false, "", "", 0},
      {"ALTER TABLE T ALTER COLUMN C TYPE CHAR(5) ; DROP TABLE T", false, "", "", 0},
      {"ALTER TABLE NFSD14 DROP DAT11 ;", false, "", "", 0},
  };
  for (const auto& c : cases) {
    const auto change = typechange::parse(c.statement);
    // ASSERT stops at the first mismatch, so the dereferences below run only when a value came
    // back.
    ASSERT_EQ(change.has_value(), c.parsed) << c.statement;
    if (!change) continue;
    EXPECT_EQ(change->table, c.table);
    EXPECT_EQ(change->column, c.column);
    EXPECT_EQ(change->length, c.length);
  }
}

// Runs both column lists on the fixture and checks each column against the first row that names
// it.
TEST_F(ListsTest, FirstRunAddsEveryColumnAsItsFirstRowDefinesIt) {
  runEarlierSteps();
  std::vector<Expected> all = kUpgrade;
  // kUpgrade comes first, as databaseupgrade runs before upgradefields_konobar.
  all.insert(all.end(), kPointOfSale.begin(), kPointOfSale.end());
  const std::vector<std::string> tables = tablesOf(all);
  // The snapshot is taken after the earlier steps, so columns those steps already made are seen as
  // existing.
  const Catalogue before = catalogue(db, tables);

  databaseupgrade();
  upgradefieldsKonobar();

  const Catalogue after = catalogue(db, tables);
  int added = 0;
  for (const Expected& e : all) {
    const std::string key = e.table + "." + e.column;
    SCOPED_TRACE(key);
    // A listed column that is still missing stops this row's checks but not the other rows, thanks
    // to SCOPED_TRACE and the per-row scope.
    ASSERT_TRUE(after.count(key));
    const testing::ColumnInfo& column = after.at(key);
    // An existing column keeps its type and default: the lists add only what is absent and never
    // redefine through an addition.
    if (before.count(key)) {  // an earlier definition stands
      EXPECT_EQ(column.type, before.at(key).type);
      EXPECT_EQ(column.defaultSource, before.at(key).defaultSource);
      continue;
    }
    // Counted so the total below shows that additions really happened on the fixture.
    ++added;
    EXPECT_EQ(column.type, e.type);
    EXPECT_EQ(column.defaultSource, e.defaultSource);
    EXPECT_EQ(column.notNull, e.notNull);
    // Rows with an empty collation skip this check.
    if (!e.collation.empty()) {
      EXPECT_EQ(column.collation, e.collation);
    }
    // Every listed column is added as a plain column with no computed source.
    EXPECT_TRUE(column.computedSource.empty());
  }
  // Most columns are new on the fixture; each addition wrote exactly one log-file line.
  EXPECT_GT(added, 120);
  const std::string log = logText();
  // Upper-casing lets "varchar(80)" in the log match "VARCHAR(80)" from the expected rows. The
  // match stops at DEFAULT, so the spelling of the default does not matter.
  const std::string upperLog = db::upperAscii(log);
  for (const Expected& e : all) {
    if (before.count(e.table + "." + e.column)) continue;
    EXPECT_EQ(occurrences(upperLog, "TFORM2.ADDFIELD(ALTER TABLE " + e.table + " ADD " + e.column +
                                        " " + e.type + " DEFAULT "),
              1u)
        << e.table << "." << e.column;
  }
  // MESTOOT has two rows, one VARCHAR(80) and one VARCHAR(50), yet only one addfield line. The
  // second row finds the column already there.
  EXPECT_EQ(occurrences(log, "Tform2.addfield(ALTER TABLE FIRMA ADD MESTOOT "), 1u);
  EXPECT_NE(log.find("Tform2.addfield(ALTER TABLE FIRMA ADD MESTOOT varchar(80) DEFAULT "
                     "'Vudedazi' NOT NULL COLLATE UTF8;)"),
            std::string::npos);
  EXPECT_EQ(occurrences(log, "Tform2.addfield(ALTER TABLE TRRAC ADD IZNPDV20N "), 1u);
  // Its line break stays one in log.txt, as in the log list.
  EXPECT_NE(log.find(") (full) >Tform2.addfield(ALTER TABLE OBJEKAT ADD footnl varchar(255) "
                     "DEFAULT '" +
                     std::string(31, '_') + "\r\n" + std::string(9, ' ') +
                     "(sastavio)' NOT NULL COLLATE UTF8;)\r\n"),
            std::string::npos);
  // Numeric rows log "NOT NULL ;" with no collation.
  EXPECT_NE(log.find("Tform2.addfield(ALTER TABLE TRRAC ADD IZNPDV8N numeric(18,2) DEFAULT 0 "
                     "NOT NULL ;)"),
            std::string::npos);

  // The log list: the start line, both MESTOOT rows, entry lines with their blanks.
  ASSERT_FALSE(window.lines.empty());
  // The first recorded line is the step's start line, with a space on each side.
  EXPECT_EQ(window.lines.front(), " databaseupgrade ");
  // The 80-character MESTOOT row comes before the 50-character one. That order is why the
  // catalogue keeps VARCHAR(80), as the row check above expects.
  const long first = lineIndex("FIRMA-MESTOOT-varchar(80)-'Vudedazi'-NOT NULL COLLATE UTF8");
  const long second = lineIndex("FIRMA-MESTOOT-varchar(50)-'Vudedazi'-NOT NULL COLLATE UTF8");
  EXPECT_GE(first, 0);
  EXPECT_GT(second, first);
  EXPECT_GE(lineIndex("USERS-MASTERPWD-VARCHAR(50)-''- NOT NULL COLLATE UTF8"), 0);
  EXPECT_EQ(std::count(window.lines.begin(), window.lines.end(),
                       "TRRAC-IZNPDV20N-numeric(18,2)-0-NOT NULL "),
            2);
  EXPECT_GE(lineIndex("cfgini-fprinto-VARCHAR(70)-'C:\\fprint'- NOT NULL COLLATE UTF8"), 0);

  // DAT11 dropped once; every type change reached its column.
  EXPECT_EQ(std::count(window.lines.begin(), window.lines.end(), "ALTER TABLE NFSD14 DROP DAT11 ;"),
            1);
  EXPECT_FALSE(testing::columnExists(db, "NFSD14", "DAT11"));
  // Each type change must be visible in the catalogue with the expected type.
  const Catalogue changed = catalogue(db, tablesOf(kChangedTypes));
  for (const Expected& e : kChangedTypes) {
    EXPECT_EQ(changed.at(e.table + "." + e.column).type, e.type) << e.table << "." << e.column;
  }
  // Each of the 21 statements is shown in the window, repeats included.
  for (const std::string& statement : lists::typeChanges()) EXPECT_GE(lineIndex(statement), 0);
  // No skip message appears, because no fixture column is longer than the type it is changed to.
  EXPECT_EQ(occurrences(testing::readFile("log.txt"), "je već duže"), 0u);
  for (const std::string& line : window.lines) {
    EXPECT_EQ(line.find("je već duže"), std::string::npos) << line;
  }
  // The stored rows keep their values through the type changes.
  EXPECT_EQ(testing::value(db, "SELECT TRIM(ADRK) FROM NFSD14 WHERE SIFK = '0002'"), "Glavna 12");
  EXPECT_EQ(testing::value(db, "SELECT MESTOOT FROM FIRMA"), "Vudedazi");
  // The existing OBJEKAT row took the new column's default, stored without its outer quotes.
  EXPECT_EQ(testing::value(db, "SELECT FOOTNL FROM OBJEKAT WHERE SIFOB = '01'"),
            kTextA.substr(1, kTextA.size() - 2));
}

// Checks the values computed columns produce once they are added or redefined.
TEST_F(ListsTest, ComputedColumnsGetTheirDefinitions) {
  runEarlierSteps();
  // Without them, the additions give these four their first definition.
  for (const char* column : {"RAZLIKA", "PRVREDP", "POREZ", "PRVRED"}) {
    // With these four dropped, the additions rather than earlier steps define them, so their
    // values show the additions' expressions.
    testing::exec(db, std::string("ALTER TABLE NKALKULA DROP ") + column);
  }

  databaseupgrade();

  // The value comes back as text, so each expectation is cast to a fixed scale first.
  auto number = [&](const std::string& select) { return testing::value(db, select); };
  // Additions on KNJIGAPR and KNJIGAIR (PPDV20 200 at k1 0.2; IZSAPDV 1200, OSN20 1000).
  EXPECT_EQ(number("SELECT CAST(OSN20 AS NUMERIC(18,2)) FROM KNJIGAPR WHERE ID = 1"), "1000.00");
  EXPECT_EQ(number("SELECT CAST(OSN10 AS NUMERIC(18,2)) FROM KNJIGAPR WHERE ID = 1"), "0.00");
  EXPECT_EQ(number("SELECT CAST(UKPROM AS NUMERIC(18,2)) FROM KNJIGAIR WHERE ID = 1"), "2200.00");
  EXPECT_EQ(number("SELECT CAST(UKPROMSA AS NUMERIC(18,2)) FROM KNJIGAIR WHERE ID = 1"), "2200.00");
  // Redefinitions: CENA without VAT for a shop line, IZK counts used material, ULK the made
  // product and a transfer to another unit.
  EXPECT_EQ(number("SELECT CAST(CENA AS NUMERIC(18,2)) FROM NKALKULA WHERE ID = 9"), "100.00");
  EXPECT_EQ(number("SELECT CAST(IZK AS NUMERIC(18,3)) FROM NKALKULA WHERE ID = 6"), "5.000");
  EXPECT_EQ(number("SELECT CAST(ULK AS NUMERIC(18,3)) FROM NKALKULA WHERE ID = 7"), "20.000");
  EXPECT_EQ(number("SELECT CAST(ULK AS NUMERIC(18,3)) FROM NKALKULA WHERE ID = 9"), "8.000");
  // Line 1: 100 pieces at purchase price 60, price 96 with 20 % VAT, so 80 without.
  EXPECT_EQ(number("SELECT CAST(PRVRED AS NUMERIC(18,2)) FROM NKALKULA WHERE ID = 1"), "8000.00");
  EXPECT_EQ(number("SELECT CAST(POREZ AS NUMERIC(18,2)) FROM NKALKULA WHERE ID = 1"), "1600.00");
  EXPECT_EQ(number("SELECT CAST(PRVREDP AS NUMERIC(18,2)) FROM NKALKULA WHERE ID = 1"), "9600.00");
  EXPECT_EQ(number("SELECT CAST(RAZLIKA AS NUMERIC(18,2)) FROM NKALKULA WHERE ID = 1"), "2000.00");
  EXPECT_EQ(number("SELECT CAST(RUC AS NUMERIC(18,4)) FROM NKALKULA WHERE ID = 1"), "33.3333");

  const Catalogue columns = catalogue(db, {"NKALKULA"});
  // The stored computed source keeps the lists' "\n\r" breaks and padding spaces as written.
  EXPECT_NE(columns.at("NKALKULA.POREZ").computedSource.find("then 0 \n\r when (tip = 'V')"),
            std::string::npos);
  EXPECT_NE(columns.at("NKALKULA.IZNOS").computedSource.find("(kolicina*cenan)            \n\r"),
            std::string::npos);
  // The "Potrebno Dodavanje polja" line appears only for a computed column that is missing. RUC
  // was missing; IZNOS already existed.
  EXPECT_GE(lineIndex("Potrebno Dodavanje polja <RUC> !"), 0);
  EXPECT_EQ(lineIndex("Potrebno Dodavanje polja <IZNOS> !"), -1);
  // Entry lines for computed additions read table-column-expression with two empty trailing
  // fields.
  EXPECT_GE(lineIndex("COMPUTED : KNJIGAIR-UKPROMSA-( izsapdv+osn10+osn20  )--"), 0);
}

// Runs both lists twice: the second run adds nothing but repeats every redefinition and type
// change.
TEST_F(ListsTest, SecondRunAddsNothingAndSendsTheStatementsAgain) {
  runEarlierSteps();
  databaseupgrade();
  upgradefieldsKonobar();
  // Undo a redefinition and a type change: the second run must send them again.
  testing::exec(db, "ALTER TABLE NKALKULA ALTER COLUMN CENA COMPUTED BY (cenap)");
  // Going to VARCHAR(70) keeps the length, so the CHAR(70) change is not a shortening and must be
  // sent again.
  testing::exec(db, "ALTER TABLE FIRMA ALTER COLUMN VARS1 TYPE VARCHAR(70)");
  // Baseline count of additions in log.txt after the first run.
  const std::size_t additionsBefore = occurrences(logText(), "Tform2.addfield(");
  window.lines.clear();

  databaseupgrade();
  upgradefieldsKonobar();

  // An unchanged count means no column was added again.
  EXPECT_EQ(occurrences(logText(), "Tform2.addfield("), additionsBefore);
  for (const std::string& line : window.lines) {
    // rfind with position 0 tests only for a line that starts with the prefix.
    EXPECT_EQ(line.rfind("Potrebno Dodavanje polja", 0), std::string::npos) << line;
  }
  // Every entry line is written again; the statements follow in their order.
  EXPECT_EQ(std::count_if(window.lines.begin(), window.lines.end(),
                          [](const std::string& l) { return l.rfind("COMPUTED : ", 0) == 0; }),
            11);
  EXPECT_GE(lineIndex("stolovi-height-integer-30-NOT NULL"), 0);
  EXPECT_GE(lineIndex("FIRMA-APIK-varchar(100)-''-NOT NULL COLLATE UTF8"), 0);
  // Redefinitions first, then type changes: the order the run must send them in.
  std::vector<std::string> statements = lists::computedRedefinitions();
  statements.insert(statements.end(), lists::typeChanges().begin(), lists::typeChanges().end());
  long previous = -1;
  for (const std::string& statement : statements) {
    // Each search starts after the previous match, so repeated type changes must appear in list
    // order, once per occurrence.
    auto at = std::find(window.lines.begin() + (previous + 1), window.lines.end(), statement);
    ASSERT_NE(at, window.lines.end()) << statement;
    previous = at - window.lines.begin();
  }
  // CENA is back to the value the redefinition gives, 100.00 rather than the reverted expression's
  // result.
  EXPECT_EQ(testing::value(db, "SELECT CAST(CENA AS NUMERIC(18,2)) FROM NKALKULA WHERE ID = 9"),
            "100.00");
  EXPECT_EQ(catalogue(db, {"FIRMA"}).at("FIRMA.VARS1").type, "CHAR(70)");
  // DAT11 is already gone, so the drop is neither shown nor sent.
  EXPECT_EQ(lineIndex("ALTER TABLE NFSD14 DROP DAT11 ;"), -1);  // nothing left to drop
}

// A missing table stops the whole run at the first row that names it.
TEST_F(ListsTest, MissingTableEndsTheRunAtItsFirstAddition) {
  runEarlierSteps();
  testing::exec(db, "DROP TABLE KNJIGAPR");

  // The addition's db::Error is not caught by databaseupgrade.
  EXPECT_THROW(databaseupgrade(), db::Error);

  // The entry line is shown before its statement is sent, so the failing row's line is the last
  // one recorded.
  EXPECT_EQ(window.lines.back(), "KNJIGAPR-k1-numeric(18,3)-0.2-NOT NULL");
  // In kUpgrade, NKALKULA.AKCIZA comes before the KNJIGAPR rows and NKALKULA.VRSTA after them.
  // Their presence and absence show where the run stopped.
  EXPECT_TRUE(testing::columnExists(db, "NKALKULA", "AKCIZA"));  // the row before it
  EXPECT_FALSE(testing::columnExists(db, "NKALKULA", "VRSTA"));  // the row after it
  // CENA still gives 120.00 because redefinitions come after the additions and the run never
  // reached them.
  EXPECT_EQ(testing::value(db, "SELECT CAST(CENA AS NUMERIC(18,2)) FROM NKALKULA WHERE ID = 9"),
            "120.00");  // no redefinition sent
}

// The obsolete column is looked for in the settings file's database; the drop goes to dbpath.
TEST_F(ListsTest, ObsoleteColumnProbeReadsTheSettingsFilesDatabase) {
  // Rewriting the settings makes them name other.fdb, while the Steps still target db.
  const std::string other = folder.file("other.fdb");
  testing::createFixtureDatabase(other);
  testing::writeSettings(other);
  // Removing DAT11 only from db means the probe in other.fdb still finds it and the drop sent to
  // db fails.
  testing::exec(db, "ALTER TABLE NFSD14 DROP DAT11");

  EXPECT_THROW(databaseupgrade(), db::Error);

  // The drop is the last line shown before the error.
  EXPECT_EQ(window.lines.back(), "ALTER TABLE NFSD14 DROP DAT11 ;");
  EXPECT_TRUE(testing::columnExists(other, "NFSD14", "DAT11"));
  // IZMENA is the first kUpgrade row; its absence shows the drop comes before every addition.
  EXPECT_FALSE(testing::columnExists(db, "TRRAC", "IZMENA"));  // no addition reached
}

// A type change that would make a text column shorter is skipped with a message, and the run goes
// on.
TEST_F(ListsTest, TypeChangeThatWouldShortenItsColumnIsLeftOut) {
  // A database without ADRK gets it from the upgrade sequence's own list, 80 characters long.
  testing::exec(db, "ALTER TABLE NFSD14 DROP ADRK");
  runEarlierSteps();
  Steps(window, db)
      .addfieldsilent("NFSD14", "ADRK", "varchar(80)", "'Adresa'", "NOT NULL COLLATE UTF8");
  ASSERT_EQ(catalogue(db, {"NFSD14"}).at("NFSD14.ADRK").type, "VARCHAR(80)");
  // Values of the form "Ulica 0003" show that no text is cut.
  testing::exec(db, "UPDATE NFSD14 SET ADRK = 'Ulica ' || SIFK");

  // Two runs show the skip repeats each time, since the column stays longer than 70.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    window.lines.clear();
    ASSERT_NO_THROW(databaseupgrade());
    const std::string statement = "ALTER TABLE NFSD14 ALTER COLUMN ADRK TYPE CHAR(70) ;";
    const long at = lineIndex(statement);
    ASSERT_GE(at, 0);
    // Guards the indexing below so it cannot read past the recorded lines.
    ASSERT_LT(at + 1, static_cast<long>(window.lines.size()));
    // The skip message comes right after the statement it refers to.
    EXPECT_EQ(window.lines[at + 1],
              "Polje <ADRK> je već duže od traženog tipa - izmena preskočena");
    // The changes after it are still sent, and the run goes on to its computed columns.
    EXPECT_EQ(window.lines[at + 2], "ALTER TABLE NFSD14 ALTER COLUMN NAZK TYPE CHAR(100) ;");
    EXPECT_EQ(std::count_if(window.lines.begin(), window.lines.end(),
                            [](const std::string& l) { return l.find("je već duže") != l.npos; }),
              1);
  }
  const Catalogue columns = catalogue(db, {"NFSD14"});
  // ADRK stays VARCHAR(80) and NAZK takes its change: only the shortening statement was left out.
  EXPECT_EQ(columns.at("NFSD14.ADRK").type, "VARCHAR(80)");
  EXPECT_EQ(columns.at("NFSD14.NAZK").type, "CHAR(100)");
  EXPECT_EQ(testing::value(db, "SELECT ADRK FROM NFSD14 WHERE SIFK = '0003'"), "Ulica 0003");
  // RUC exists, so the run reached its computed columns after the skip.
  EXPECT_TRUE(testing::columnExists(db, "NKALKULA", "RUC"));
}

// crtjurnal checks and applies its type changes in the settings file's database, not in the one
// given to Steps.
TEST_F(ListsTest, JournalTypeChangeChecksTheDatabaseItGoesTo) {
  // dbpath is an empty database; the settings file names another whose PROMET.BRDOK is longer
  // than the change asks for.
  const std::string other = folder.file("other.fdb");
  testing::createEmptyDatabase(other);
  testing::exec(other, "CREATE TABLE PROMET (ID INTEGER, BRDOK VARCHAR(40))");
  testing::exec(other, "CREATE TABLE PROMETR (ID INTEGER, BRDOK VARCHAR(10))");
  testing::createEmptyDatabase(folder.file("empty.fdb"));
  testing::writeSettings(other);
  // Steps target empty.fdb, which has no PROMET or PROMETR.
  Steps steps(window, folder.file("empty.fdb"));

  ASSERT_NO_THROW(steps.create("crtjurnal"));

  // Exactly two lines: the step's start line and a single skip, for PROMET.BRDOK.
  EXPECT_EQ(window.lines,
            (std::vector<std::string>{
                "CrtJURNAL ", "Polje <BRDOK> je već duže od traženog tipa - izmena preskočena"}));
  // 40 is longer than the 30 asked for, so PROMET.BRDOK keeps its type.
  EXPECT_EQ(testing::columns(other, "PROMET")[1].type, "VARCHAR(40)");
  // PROMETR.BRDOK grew from 10 to 30 in other.fdb, so widening changes are applied there.
  EXPECT_EQ(testing::columns(other, "PROMETR")[1].type, "VARCHAR(30)");
  // The JURNAL table itself is created in the database given to Steps.
  EXPECT_TRUE(testing::relationExists(folder.file("empty.fdb"), "JURNAL"));
}

// One setting of VELMOR_MASTERPWD and the default and value it should leave in FIRMA.
struct PasswordCase {
  const char* setting;  // nullptr: not set
  // The catalogue text, with any single quote in the setting doubled as SQL literals require.
  std::string storedDefault;
  std::string value;
};

// The setting decides the MASTERPWD default, while the window and log.txt show only five
// asterisks.
TEST_F(ListsTest, MasterPasswordDefaultComesFromTheSettingAndIsNeverShown) {
  const std::vector<PasswordCase> cases = {
      {nullptr, "DEFAULT '90586'", "90586"},
      {"ta'jna-77", "DEFAULT 'ta''jna-77'", "ta'jna-77"},
  };
  for (const PasswordCase& c : cases) {
    SCOPED_TRACE(c.value);
    // A folder of its own per case, so each case adds MASTERPWD to a new database.
    testing::TempFolder caseFolder;
    const std::string path = caseFolder.file("knjig.fdb");
    testing::createFixtureDatabase(path);
    testing::writeSettings(path);
    RecordingWindow caseWindow;
    // These three tables are created before upgradefields_konobar, which adds columns to them.
    Steps steps(caseWindow, path);
    steps.create("crtracun");
    steps.create("crtiodata");
    steps.create("crtprometr");
    // Set after the creations, so only upgradefields_konobar can read it.
    if (c.setting != nullptr) ::setenv("VELMOR_MASTERPWD", c.setting, 1);

    steps.upgradefields_konobar();
    ::unsetenv("VELMOR_MASTERPWD");

    EXPECT_EQ(catalogue(path, {"FIRMA"}).at("FIRMA.MASTERPWD").defaultSource, c.storedDefault);
    // The existing FIRMA row receives the default, so the value read back equals the setting.
    EXPECT_EQ(testing::value(path, "SELECT MASTERPWD FROM FIRMA"), c.value);
    EXPECT_NE(std::find(caseWindow.lines.begin(), caseWindow.lines.end(),
                        "FIRMA-MASTERPWD-VARCHAR(50)-'*****'- NOT NULL COLLATE UTF8"),
              caseWindow.lines.end());
    const std::string log = logText();
    // The masked log line has two spaces before NOT NULL, a spacing the PORUKA1 row shares.
    EXPECT_NE(log.find("Tform2.addfield(ALTER TABLE FIRMA ADD MASTERPWD VARCHAR(50) DEFAULT "
                       "'*****'  NOT NULL COLLATE UTF8;)"),
              std::string::npos);
    // Neither log.txt nor any window line may hold the real value.
    EXPECT_EQ(log.find(c.value), std::string::npos);
    for (const std::string& line : caseWindow.lines) {
      EXPECT_EQ(line.find(c.value), std::string::npos) << line;
    }
    // The next row keeps its own default, shown as it is.
    EXPECT_NE(log.find("DEFAULT 'WI-FI sifra:'  NOT NULL"), std::string::npos);
  }
}

// When the server refuses the MASTERPWD addition, the error carries only the masked statement.
TEST_F(ListsTest, RefusedMasterPasswordAdditionKeepsTheSecretOutOfTheError) {
  Steps steps(window, db);
  steps.create("crtracun");
  steps.create("crtiodata");
  // 60 characters against a VARCHAR(50) column, so the addition must fail.
  const std::string secret(60, 'q');  // longer than the column
  ::setenv("VELMOR_MASTERPWD", secret.c_str(), 1);
  try {
    steps.upgradefields_konobar();
    // Reached only if no db::Error was thrown.
    FAIL() << "the server took a default longer than its column";
  } catch (const db::Error& error) {
    // Both the message and the statement kept in the error leave the setting out.
    EXPECT_EQ(std::string(error.what()).find(secret), std::string::npos);
    EXPECT_EQ(error.statement().find(secret), std::string::npos);
    // The statement in the error keeps the masked default in place of the real one.
    EXPECT_NE(error.statement().find("DEFAULT '*****'"), std::string::npos);
  }
  ::unsetenv("VELMOR_MASTERPWD");
  // The failed addition must not write the setting to log.txt either.
  EXPECT_EQ(logText().find(secret), std::string::npos);
}

}  // namespace
}  // namespace velmor
