// A database left behind by a CREATE TABLE killed mid-way: the engine refuses the next new
// table's primary-key index on every new attachment until one attachment sends the statement
// again. The upgrade meets that refusal once, overcomes it, and ends as on a database that was
// never interrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "db/fb.h"
#include "schema/creation.h"
#include "schema/steps.h"
#include "tests/support/creation_checks.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using Lines = std::vector<std::string>;

// A fixture database (velmor-fixture) after an embedded isql-fb running a CREATE TABLE with a
// primary key was killed (kill -9) at a moment that leaves the refusal behind; made by
// tests/fixtures/make-interrupted-create-table.sh.
std::string storedDatabase() {
  return (std::filesystem::path(VELMOR_FIXTURE_SQL).parent_path() /
          "interrupted-create-table.fdb.gz")
      .string();
}

void unpackInterrupted(const std::string& path) {
  const t::ProcessResult unpacked = t::runProcess("gzip", {"-dc", storedDatabase()});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  t::writeFile(path, unpacked.out);
}

std::string recoveryLine(const std::string& table, const std::string& constraint) {
  return "Tabela " + table + ": odbijanje baze (" + constraint + ") prevaziđeno ponovnim slanjem.";
}

// ---------------------------------------------------------------------------------------------
// The creation engine in this process, on its own small members.

// The CREATE TABLE statements sent, each with the number of the attachment that sent it.
std::vector<std::uint64_t> createTableSends;
std::uint64_t attachmentsAtStart = 0;
void recordCreateTable(const std::string& statement, bool) {
  if (statement.rfind("CREATE TABLE", 0) == 0) {
    createTableSends.push_back(velmor::db::stats().attachments - attachmentsAtStart);
  }
}

velmor::TableMember member(const std::string& table, const std::string& constraint = "") {
  velmor::TableMember m;
  m.procedure = "crt" + table;
  m.table = table;
  m.constraint = constraint;
  m.commitAfterTable = true;
  m.startLine = "Crt" + table + " ";
  m.tableLine = {velmor::Sink::List, "Tabela " + table + " kreirana."};
  m.columns = {{"NAZIV", "VARCHAR(10)", "", false, false, ""}};
  return m;
}

class InterruptedCreator : public ::testing::Test {
 protected:
  void SetUp() override { t::writeSettings(db); }

  // Runs the member; the log-list lines it showed and the CREATE TABLE sends it made.
  std::pair<Lines, std::vector<std::uint64_t>> create(const velmor::TableMember& m) {
    t::RecordingWindow window;
    createTableSends.clear();
    attachmentsAtStart = velmor::db::stats().attachments;
    velmor::db::stats().recorder = recordCreateTable;
    try {
      velmor::Steps(window, db).create(m);
    } catch (...) {
      velmor::db::stats().recorder = nullptr;
      lines = window.lines;
      throw;
    }
    velmor::db::stats().recorder = nullptr;
    return {window.lines, createTableSends};
  }

  t::TempFolder folder;
  const std::string db = folder.file("knjig.fdb");
  Lines lines;  // shown by a call that failed
};

TEST_F(InterruptedCreator, RefusalLeftByAKilledCreateTableIsOvercomeOnTheSameAttachmentOnce) {
  struct Case {
    const char* table;
    const char* constraint;
    const char* index;  // as the catalogue names it
  };
  for (const Case& c : {Case{"TESTT", "", "PK_TESTT"}, Case{"testl", "", "PK_TESTL"},
                        Case{"TESTC", "PK_OWN", "PK_OWN"}}) {
    SCOPED_TRACE(c.table);
    unpackInterrupted(db);

    const auto [shown, sends] = create(member(c.table, c.constraint));
    const std::string upper = velmor::db::upperAscii(c.table);
    EXPECT_EQ(shown, (Lines{"Crt" + std::string(c.table) + " ", recoveryLine(upper, c.index),
                            "Tabela " + std::string(c.table) + " kreirana."}));
    EXPECT_EQ(sends, (std::vector<std::uint64_t>{1, 1}));
    EXPECT_TRUE(t::relationExists(db, upper));
    EXPECT_TRUE(t::indexExists(db, c.index));

    // Later attachments are refused no more.
    const auto [next, nextSends] = create(member("TESTN"));
    EXPECT_EQ(next, (Lines{"CrtTESTN ", "Tabela TESTN kreirana."}));
    EXPECT_EQ(nextSends, (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(t::indexExists(db, "PK_TESTN"));
  }
}

// Any other refusal of the key's index is not sent again: the call ends with the engine's message.
TEST_F(InterruptedCreator, RefusalOfAKeyWhoseIndexNameIsTakenEndsTheCall) {
  t::createEmptyDatabase(db);
  t::exec(db, "CREATE TABLE BASE (A INTEGER)");
  t::exec(db, "CREATE INDEX PK_TESTT ON BASE (A)");

  try {
    create(member("TESTT"));
    ADD_FAILURE() << "the creation went through";
  } catch (const velmor::db::Error& error) {
    EXPECT_NE(std::string(error.what()).find("Index PK_TESTT already exists"), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(createTableSends, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(lines, (Lines{"CrtTESTT "}));
  EXPECT_FALSE(t::relationExists(db, "TESTT"));
}

// ---------------------------------------------------------------------------------------------
// The built program, unattended, twice.

// The catalogue as lines: relations with their columns and row counts, view texts,
// constraints, generators with their values, triggers and indexes.
Lines catalogue(const std::string& path) {
  Lines lines;
  Lines tables;
  for (const auto& [name, kind] : up::relations(path)) {
    lines.push_back("relation " + name + " " + kind);
    for (const std::string& column : t::columnTexts(path, name)) {
      lines.push_back("column " + name + " " + column);
    }
    if (kind == "T") tables.push_back(name);
  }
  for (const Lines& more : {up::rowCountLines(path, tables), up::generatorLines(path)}) {
    lines.insert(lines.end(), more.begin(), more.end());
  }
  for (const char* select : {
           "SELECT 'view', TRIM(RDB$RELATION_NAME), RDB$VIEW_SOURCE FROM RDB$RELATIONS "
           "WHERE RDB$VIEW_BLR IS NOT NULL AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
           // A NOT NULL constraint by its column: the engine numbers their names from a
           // counter that a refused statement moves on too.
           "SELECT 'constraint', IIF(c.RDB$CONSTRAINT_TYPE = 'NOT NULL', '', "
           "TRIM(c.RDB$CONSTRAINT_NAME)), TRIM(c.RDB$CONSTRAINT_TYPE), TRIM(c.RDB$RELATION_NAME), "
           "TRIM(c.RDB$INDEX_NAME), TRIM(k.RDB$TRIGGER_NAME) FROM RDB$RELATION_CONSTRAINTS c "
           "LEFT JOIN RDB$CHECK_CONSTRAINTS k ON k.RDB$CONSTRAINT_NAME = c.RDB$CONSTRAINT_NAME "
           "AND c.RDB$CONSTRAINT_TYPE = 'NOT NULL' "
           "WHERE c.RDB$RELATION_NAME NOT STARTING 'RDB$' AND c.RDB$RELATION_NAME NOT STARTING "
           "'MON$'",
           "SELECT 'trigger', TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_TYPE, "
           "RDB$TRIGGER_SEQUENCE, COALESCE(RDB$TRIGGER_INACTIVE, 0), RDB$TRIGGER_SOURCE "
           "FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
           "SELECT 'index', TRIM(i.RDB$INDEX_NAME), TRIM(i.RDB$RELATION_NAME), "
           "COALESCE(i.RDB$UNIQUE_FLAG, 0), COALESCE(i.RDB$INDEX_INACTIVE, 0), "
           "s.RDB$FIELD_POSITION, TRIM(s.RDB$FIELD_NAME) FROM RDB$INDICES i "
           "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
           "WHERE COALESCE(i.RDB$SYSTEM_FLAG, 0) = 0",
       }) {
    for (const auto& row : t::rows(path, select)) {
      std::string line;
      for (const std::string& value : row) line += (line.empty() ? "" : " | ") + value;
      lines.push_back(line);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Names every line only one side has.
void expectSameLines(const Lines& got, const Lines& expected) {
  Lines onlyGot, onlyExpected;
  std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(),
                      std::back_inserter(onlyGot));
  std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(),
                      std::back_inserter(onlyExpected));
  for (const std::string& line : onlyGot) ADD_FAILURE() << "only here: " << line;
  for (const std::string& line : onlyExpected) ADD_FAILURE() << "only on the other: " << line;
}

std::string withoutFolder(std::string text, const std::string& folder) {
  for (auto at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
    text.replace(at, folder.size(), "<folder>");
  }
  return text;
}

struct Run {
  int status = -1;
  Lines out;  // the log list
  std::string err;
  Lines logFile;
  Lines catalogue;
};

struct TwoRuns {
  Lines catalogueBefore;
  Run first, second;
};

// Two runs in a working folder of their own, on the "knjig.fdb" that make puts there.
TwoRuns runTwice(const std::function<void(const std::string&)>& make) {
  t::TempFolder folder;
  const std::string database = folder.file("knjig.fdb");
  make(database);
  t::writeFile(folder.file("demo.fdb"), "");
  TwoRuns runs;
  runs.catalogueBefore = catalogue(database);
  for (Run* run : {&runs.first, &runs.second}) {
    const t::ProcessResult result = up::runUnattended(database);
    run->status = result.status;
    run->out = up::outputLines(withoutFolder(result.out, folder.path()));
    run->err = withoutFolder(result.err, folder.path());
    run->logFile = t::logMessages();
    run->catalogue = catalogue(database);
  }
  return runs;
}

TEST(InterruptedDatabase, TwoRunsEndAsOnTheSameDatabaseNeverInterrupted) {
  const TwoRuns fresh = runTwice(t::createFixtureDatabase);
  ASSERT_EQ(fresh.first.status, 0) << fresh.first.err;
  ASSERT_EQ(fresh.second.status, 0) << fresh.second.err;

  const TwoRuns interrupted = runTwice(unpackInterrupted);
  {
    SCOPED_TRACE("the stored database no longer matches tests/fixtures/base.sql: make it again");
    expectSameLines(interrupted.catalogueBefore, fresh.catalogueBefore);
  }
  ASSERT_EQ(interrupted.first.status, 0) << interrupted.first.err;
  EXPECT_EQ(interrupted.second.status, 0) << interrupted.second.err;

  // The first run meets the refusal at the first table creator, right after its start line.
  const std::string recovered = recoveryLine("RACUNI", "PK_RACUNI");
  Lines firstOut = interrupted.first.out;
  const auto at = std::find(firstOut.begin(), firstOut.end(), recovered);
  ASSERT_NE(at, firstOut.end());
  ASSERT_NE(at, firstOut.begin());
  EXPECT_EQ(*(at - 1), "CrtRACUNI ");
  firstOut.erase(at);
  EXPECT_EQ(firstOut, fresh.first.out);
  EXPECT_EQ(interrupted.second.out, fresh.second.out);

  for (const auto& [run, reference] : {std::pair{&interrupted.first, &fresh.first},
                                       std::pair{&interrupted.second, &fresh.second}}) {
    EXPECT_EQ(run->err, reference->err);
    EXPECT_EQ(run->logFile, reference->logFile);
    expectSameLines(run->catalogue, reference->catalogue);
  }
}

}  // namespace
