// The built program run as a user runs it, unattended and without a screen, on a copy of the
// application's database in its working folder (embedded engine): the first run upgrades it,
// a second run changes nothing that is not sent again on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "db/fb.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using velmor::testing::occurrences;
using Lines = std::vector<std::string>;

// The indexes of the rebuild that the fixture already has, in rebuild order.
const Lines kFixtureIndexDrops = {
    "DROP INDEX PROMET_SIFART ;",  "DROP INDEX NMDA_SIFART ;", "DROP INDEX NKALKULA_SIFART ;",
    "DROP INDEX NKALKULA_BRDOK ;", "DROP INDEX NKALK_BRDOK ;",
};

// The log-file lines of the table creators that write there, for a database without their
// tables, in call order.
const Lines kCreatorFileLines = {
    "KREIRANA JE TABELA JURNAL - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA "
    "DOSTUPNA.",
    "GENERISANJE JURNAL GENERATORA - KRAJ !!!",
    "GENERISANJE JURNAL TRIGERA - KRAJ !!!",
    "KREIRANA JE TABELA JPAROVI - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA "
    "DOSTUPNA.",
    "GENERISANJE JPAROVI GENERATORA - KRAJ !!!",
    "GENERISANJE JPAROVI TRIGERA - KRAJ !!!",
    "KREIRANA JE TABELA XMLREF - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA "
    "DOSTUPNA.",
    "GENERISANJE XMLREF GENERATORA - KRAJ !!!",
    "GENERISANJE XMLREF - KRAJ !!!",
    "KREIRANA JE TABELA JOB - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA DOSTUPNA.",
    "GENERISANJE JOB GENERATORA - KRAJ !!!",
    "GENERISANJE JOB - KRAJ !!!",
    "KREIRANA JE TABELA TR - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA DOSTUPNA.",
    "GENERISANJE TR GENERATORA - KRAJ !!!",
    "GENERISANJE TR - KRAJ !!!",
    "Tform1.crtfnref.",
    "KREIRANA JE TABELA AVANSREF - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA "
    "DOSTUPNA.",
    "GENERISANJE AVANSREF GENERATORA - KRAJ !!!",
    "GENERISANJE AVANSREF - KRAJ !!!",
};

const std::string kOt01Box = "Tabela OT01 kreirana. Pokreni ponovo program.";

Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The messages of log-file lines, without their time stamps.
Lines messages(const Lines& lines) {
  Lines all;
  for (const std::string& line : lines) {
    const auto at = line.find(") (full) >");
    if (at != std::string::npos) all.push_back(line.substr(at + 10));
  }
  return all;
}

// The working folder as the program finds it: the fixture as "knjig.fdb", a "demo.fdb", no
// settings file and no client library.
class Unattended : public ::testing::Test {
 protected:
  void SetUp() override {
    t::createFixtureDatabase(database);
    t::writeFile(folder.file("demo.fdb"), "");
  }

  t::TempFolder folder;
  const std::string database = folder.file("knjig.fdb");
  const std::string library = folder.file("libfbclient.so");
};

TEST_F(Unattended, FirstRunUpgradesTheDatabaseAndReportsEveryStep) {
  const std::set<std::string> fixtureTables = [&] {
    std::set<std::string> names;
    for (const auto& [name, kind] : up::relations(database)) names.insert(name);
    return names;
  }();
  const std::set<std::string> fixtureColumns = up::columnKeys(database);

  const t::ProcessResult run = up::runUnattended(database);
  ASSERT_EQ(run.status, 0) << run.err;

  up::expectUpgradedSchema(database);

  // The log list on standard output.
  const Lines out = up::outputLines(run.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0], database);
  EXPECT_EQ(out[1], database + " / " + library);
  up::expectInOrder(out, up::kStartLines);
  up::expectInOrder(out, {"CrtKNJIGAPRT ", "ALTER TABLE NFSD14 DROP DAT11 ;", "CrtRNALOG "});
  up::expectTail(out,
                 concat({{up::kLastListLine,
                          "INSERT INTO KPLAN (KONTO,NAZKON) VALUES ('5791','TROSKOVI AKCIZA ')"},
                         kFixtureIndexDrops,
                         up::kIndexCreates,
                         up::kViewLines}));
  EXPECT_NE(run.err.find(kOt01Box), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("NEDOSTAJE 9500"), std::string::npos) << run.err;

  // The settings files, written by the first call for the client library.
  EXPECT_EQ(t::readFile("connection.ini"),
            library + "\r\n" + database + "\r\n" + database + "\r\n");
  EXPECT_EQ(t::readFile("connection.rad"),
            library + "\r\n" + database + "\r\n" + database + "\r\n");
  const std::string demo = folder.file("demo.fdb");
  EXPECT_EQ(t::readFile("connection.demo"), library + "\r\n" + demo + "\r\n" + demo + "\r\n");
  EXPECT_FALSE(t::fileExists("a.bat"));

  // The log file.
  const std::string log = t::readFile("log.txt");
  const Lines logLines = t::crlfLines("log.txt");
  const Lines logMessages = messages(logLines);
  ASSERT_GE(logMessages.size(), 2u);
  EXPECT_EQ(logMessages[0], "con_lib()  -->  Kreira   connection.ini   ");
  EXPECT_EQ(logMessages[1],
            "con_lib ****** vec postoji  connection.ini    " + library + "   " + database);
  EXPECT_NE(std::find(logMessages.begin(), logMessages.end(), "con_database()  -->  " + database),
            logMessages.end());
  up::expectInOrder(logMessages, kCreatorFileLines);
  EXPECT_EQ(occurrences(log, "Tform1.crtfnref."), 1u);
  // Time stamps: the two lines before the formats are set carry the initial date form, every
  // later one day.month.year; a piece that starts with a blank continues a text default with a
  // line break.
  const std::regex stamp(R"(^\S+ - \d\d:\d\d:\d\d\(Ms: (0|[1-9]\d{0,2}):\) \(full\) >.*)");
  const std::regex dotted(R"(^\d\d\.\d\d\.\d{4} - .*)");
  for (std::size_t i = 0; i < logLines.size(); ++i) {
    if (logLines[i].rfind(' ', 0) == 0) continue;
    EXPECT_TRUE(std::regex_match(logLines[i], stamp)) << logLines[i];
    if (i >= 2) {
      EXPECT_TRUE(std::regex_match(logLines[i], dotted)) << logLines[i];
    }
  }

  // One log-file line for each column of the lists that the fixture's tables lacked (under the
  // spelling of its first row), none for the ones they had.
  std::map<std::string, std::set<std::string>> spellings;
  for (const up::ListColumn& column : up::listColumns()) {
    if (!fixtureTables.count(velmor::db::upperAscii(column.table))) continue;
    spellings[column.key()].insert("Tform2.addfield(ALTER TABLE " + column.table + " ADD " +
                                   column.column + " ");
  }
  for (const auto& [key, prefixes] : spellings) {
    std::size_t lines = 0;
    for (const std::string& prefix : prefixes) lines += occurrences(log, prefix);
    EXPECT_EQ(lines, fixtureColumns.count(key) ? 0u : 1u) << key;
  }
  for (const char* line : {
           "Tform2.addfield(ALTER TABLE TRRAC ADD izmena INTEGER DEFAULT 0 NOT NULL;)",
           "Tform2.addfield(ALTER TABLE USERS ADD MASTERPWD VARCHAR(50) DEFAULT ''  NOT NULL "
           "COLLATE UTF8;)",
           "Tform2.addfield(ALTER TABLE KNJIGAIR ADD OSNA20 numeric(18,2) DEFAULT 0 NOT NULL ;)",
           "Tform2.addfield(ALTER TABLE NKALK ADD KURS NUMERIC(18,3) DEFAULT 0 NOT NULL;)",
           "Tform2.addfield(ALTER TABLE PROMET ADD datumf date DEFAULT 'TODAY' NOT NULL;)",
           "Tform2.addfield(ALTER TABLE FIRMA ADD Dfootdno varchar(255) DEFAULT 'NAPOMENA : "
           "Izvozna faktura \r\n         (Poreklo robe Republika Srbija).' NOT NULL COLLATE "
           "UTF8;)",
       }) {
    EXPECT_EQ(occurrences(log, line), 1u) << line;
  }
}

// ---------------------------------------------------------------------------------------------

// The pieces of a text between separators (a last empty piece dropped).
Lines split(const std::string& text, const std::string& separator) {
  Lines pieces;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos;) {
    pieces.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// An expected text of tests/fixtures, its lines split at separator.
Lines expectedLines(const std::string& name, const std::string& separator) {
  return split(
      t::readFile((std::filesystem::path(VELMOR_FIXTURE_SQL).parent_path() / name).string()),
      separator);
}

// Equal line for line; the first line that differs is shown with its number.
void expectSameLines(const Lines& actual, const Lines& expected, const std::string& what) {
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    if (actual[i] == expected[i]) continue;
    ADD_FAILURE() << what << ", line " << i + 1
                  << ":\n  expected: " << velmor::db::escapeControlCharacters(expected[i])
                  << "\n  actual:   " << velmor::db::escapeControlCharacters(actual[i]);
    return;
  }
  EXPECT_EQ(actual.size(), expected.size()) << what << ": the number of lines differs";
}

// Two runs on the application's database give the log list and log.txt line for line as the
// expected texts hold them, with the working folder as {W} and each time stamp as {T}. A
// statement's line break (the DEFAULT texts of the invoice footers, the computed columns' lines)
// is a line break in both: the list shows the statement as sent, and log.txt holds it unchanged.
TEST_F(Unattended, TwoRunsGiveTheExpectedLogListAndLogFile) {
  const std::regex stamp(R"(^\S+ - \d\d:\d\d:\d\d\(Ms: (0|[1-9]\d{0,2}):\) \(full\) >)");
  std::size_t logged = 0;
  for (const std::string run : {"first", "second"}) {
    SCOPED_TRACE(run + " run");
    const t::ProcessResult result = up::runUnattended(database);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, run == "first" ? kOt01Box + "\n" : "");

    expectSameLines(split(replaceAll(result.out, folder.path(), "{W}"), "\n"),
                    expectedLines(run + "-run-list.txt", "\n"), "the log list");

    const std::string log = t::readFile("log.txt");
    ASSERT_GE(log.size(), logged);
    Lines lines;
    for (const std::string& line : split(log.substr(logged), "\r\n")) {
      lines.push_back(replaceAll(std::regex_replace(line, stamp, "{T}>"), folder.path(), "{W}"));
    }
    expectSameLines(lines, expectedLines(run + "-run-log.txt", "\r\n"), "log.txt");
    logged = log.size();
  }
}

// ---------------------------------------------------------------------------------------------

// The catalogue as lines of text: relations, columns, generators with their values, triggers,
// indexes and the row count of every table. Columns whose type is sent on every run are listed
// without their type.
Lines snapshot(const std::string& path) {
  std::set<std::string> retypedEveryRun = {"PROMETR.BRDOK"};
  for (const up::ColumnType& change : up::kRetypedColumns) {
    retypedEveryRun.insert(std::string(change.table) + "." + change.column);
  }
  Lines lines;
  Lines tables;
  for (const auto& [name, kind] : up::relations(path)) {
    lines.push_back("relation " + name + " " + kind);
    for (const t::ColumnInfo& column : t::columns(path, name)) {
      const bool retyped = retypedEveryRun.count(name + "." + column.name) != 0;
      lines.push_back("column " + name + "." + column.name + " " +
                      (retyped ? "<type sent on every run>" : column.type) + " [" +
                      column.defaultSource + "] " + (column.notNull ? "NOT NULL" : "NULL") + " [" +
                      column.collation + "] [" + column.computedSource + "]");
    }
    if (kind == "T") tables.push_back(name);
  }
  for (const Lines& more : {up::rowCountLines(path, tables), up::generatorLines(path)}) {
    lines.insert(lines.end(), more.begin(), more.end());
  }

  for (const auto& row :
       t::rows(path,
               "SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
               "RDB$TRIGGER_SEQUENCE, COALESCE(RDB$TRIGGER_INACTIVE, 0), RDB$TRIGGER_SOURCE "
               "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1")) {
    lines.push_back("trigger " + row[0] + " " + row[1] + " " + row[2] + " " + row[3] + " " +
                    row[4] + " [" + row[5] + "]");
  }
  for (const auto& row :
       t::rows(path,
               "SELECT TRIM(i.RDB$INDEX_NAME), TRIM(i.RDB$RELATION_NAME), "
               "COALESCE(i.RDB$UNIQUE_FLAG, 0), COALESCE(i.RDB$INDEX_INACTIVE, 0), "
               "s.RDB$FIELD_POSITION, TRIM(s.RDB$FIELD_NAME) FROM RDB$INDICES i "
               "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
               "WHERE COALESCE(i.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1, 5")) {
    lines.push_back("index " + row[0] + " " + row[1] + " " + row[2] + " " + row[3] + " " + row[4] +
                    " " + row[5]);
  }
  return lines;
}

void expectSame(const Lines& before, const Lines& after) {
  const std::set<std::string> first(before.begin(), before.end());
  const std::set<std::string> second(after.begin(), after.end());
  for (const std::string& line : first) {
    EXPECT_TRUE(second.count(line)) << "changed or gone: " << line;
  }
  for (const std::string& line : second) {
    EXPECT_TRUE(first.count(line)) << "new: " << line;
  }
}

TEST_F(Unattended, SecondRunChangesNothingThatIsNotSentOnEveryRun) {
  const t::ProcessResult first = up::runUnattended(database);
  ASSERT_EQ(first.status, 0) << first.err;

  // A row through a created table's trigger moves its generator on; the next run keeps it there.
  t::exec(database, "INSERT INTO XMLREF DEFAULT VALUES");
  EXPECT_EQ(t::value(database, "SELECT ID FROM XMLREF"), "2");

  const Lines before = snapshot(database);
  const std::string settings[] = {t::readFile("connection.ini"), t::readFile("connection.rad"),
                                  t::readFile("connection.demo")};
  const std::size_t logLength = t::readFile("log.txt").size();

  const t::ProcessResult second = up::runUnattended(database);
  ASSERT_EQ(second.status, 0) << second.err;

  expectSame(before, snapshot(database));
  EXPECT_EQ(t::generatorValue(database, "XMLREF_GEN"), 2);
  up::expectUpgradedSchema(database);
  // The fiscal-journal step widens PROMETR.BRDOK on every run once the table exists; the table
  // is created later in the run than that step, so only a later run widens it.
  const auto prometr = t::columns(database, "PROMETR");
  const t::ColumnInfo* brdok = up::findColumn(prometr, "BRDOK");
  ASSERT_NE(brdok, nullptr);
  EXPECT_EQ(brdok->type, "VARCHAR(30)");

  const Lines out = up::outputLines(second.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0], database);
  EXPECT_EQ(out[1], database + " / " + library);
  up::expectInOrder(out, up::kStartLines);
  up::expectTail(out,
                 concat({{up::kLastListLine}, up::kIndexDrops, up::kIndexCreates, up::kViewLines}));
  for (const std::string& line : out) {
    EXPECT_EQ(line.rfind("Potrebno Dodavanje polja", 0), std::string::npos) << line;
    EXPECT_NE(line, "ALTER TABLE NFSD14 DROP DAT11 ;");
  }
  EXPECT_EQ(second.err.find(kOt01Box), std::string::npos) << second.err;

  EXPECT_EQ(t::readFile("connection.ini"), settings[0]);
  EXPECT_EQ(t::readFile("connection.rad"), settings[1]);
  EXPECT_EQ(t::readFile("connection.demo"), settings[2]);

  // The second run's part of the log file: the settings file found, nothing added or created,
  // and the fixed line that crtfnref writes on every call.
  const std::string added = t::readFile("log.txt").substr(logLength);
  EXPECT_EQ(occurrences(added, ">con_lib ****** vec postoji  connection.ini    " + library + "   " +
                                   database + "\r\n"),
            1u);
  EXPECT_EQ(occurrences(added, "Kreira"), 0u);
  EXPECT_EQ(occurrences(added, "Tform2.addfield("), 0u);
  EXPECT_EQ(occurrences(added, "KREIRANA"), 0u);
  EXPECT_EQ(occurrences(added, "GENERISANJE"), 0u);
  EXPECT_EQ(occurrences(added, ">Tform1.crtfnref.\r\n"), 1u);
}

// An account number read back from a CHAR column carries padding blanks: the accounts the
// database holds are still found, so neither run inserts one of them again.
TEST_F(Unattended, AccountsInACharColumnAreInsertedOnlyWhenMissing) {
  const auto accounts = t::rows(database, "SELECT KONTO, NAZKON FROM KPLAN");
  t::exec(database, "DROP TABLE KPLAN");
  t::exec(database,
          "CREATE TABLE KPLAN (KONTO CHAR(10) NOT NULL, NAZKON VARCHAR(100) DEFAULT '' NOT NULL, "
          "CONSTRAINT PK_KPLAN PRIMARY KEY (KONTO))");
  for (const auto& row : accounts) {
    t::exec(database,
            "INSERT INTO KPLAN (KONTO, NAZKON) VALUES ('" + row[0] + "', '" + row[1] + "')");
  }
  ASSERT_EQ(t::value(database, "SELECT KONTO || '|' FROM KPLAN WHERE KONTO = '5510'"),
            "5510      |");
  ASSERT_EQ(t::value(database, "SELECT COUNT(*) FROM KPLAN WHERE KONTO = '5791'"), "0");

  for (const Lines& inserts :
       {Lines{"INSERT INTO KPLAN (KONTO,NAZKON) VALUES ('5791','TROSKOVI AKCIZA ')"}, Lines{}}) {
    const t::ProcessResult run = up::runUnattended(database);
    ASSERT_EQ(run.status, 0) << run.err;
    Lines sent;
    for (const std::string& line : up::outputLines(run.out)) {
      if (line.rfind("INSERT INTO KPLAN", 0) == 0) sent.push_back(line);
    }
    EXPECT_EQ(sent, inserts);
    EXPECT_EQ(run.err.find("NEDOSTAJE 9500"), std::string::npos) << run.err;
  }
  EXPECT_EQ(t::rows(database,
                    "SELECT TRIM(KONTO), COUNT(*) FROM KPLAN WHERE KONTO IN ('5510', '5791', "
                    "'9500') GROUP BY 1 ORDER BY 1"),
            (std::vector<Lines>{{"5510", "1"}, {"5791", "1"}, {"9500", "1"}}));
}

}  // namespace
