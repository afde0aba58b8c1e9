// The built program without a screen, as scripts run it: what it writes to standard error,
// a start without an argument, and the databases it must not touch when it cannot go on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "db/fb.h"
#include "env/support.h"
#include "tests/support/child.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using namespace std::chrono_literals;

const std::vector<std::string> kNoScreen = {
    "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"};
const std::string kWarning = " VAŽNO !!!!   *** Nemate pristup podacima ***";
const std::string kMovedAside = "NEISPRAVNA KONEKCIJE ĆE BITI SAČUVANA KAO connection.rez !!!";

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

class NoScreen : public ::testing::Test {
 protected:
  t::TempFolder folder;
  const std::string database = folder.file("knjig.fdb");
};

// Standard error holds the message boxes and nothing of the toolkit's, also where the
// toolkit would warn about its environment.
TEST_F(NoScreen, StandardErrorHoldsOnlyTheBoxes) {
  t::createFixtureDatabase(database);
  const std::vector<std::string> environment = {
      "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_RUNTIME_DIR="};
  t::ProcessResult first = t::runProcess(t::velmorExecutable(), {database}, environment);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "Tabela OT01 kreirana. Pokreni ponovo program.\n");
  t::ProcessResult second = t::runProcess(t::velmorExecutable(), {database}, environment);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "");
}

// Nobody could close the window: without an argument the program upgrades the settings
// file's database and ends, with the run's outcome as its status.
TEST_F(NoScreen, NoArgumentEndsAfterTheRun) {
  t::createFixtureDatabase(database);  // found in the working folder; connection.ini is written
  {
    t::Child run(t::velmorExecutable(), {}, kNoScreen, "out.txt", "err.txt");
    std::optional<int> status = run.waitFor(180s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 0) << t::readFile("err.txt");
  }
  EXPECT_TRUE(t::relationExists(database, "RACUNI"));
  EXPECT_EQ(up::outputLines(t::readFile("out.txt")).front(), database);

  t::writeSettings(folder.file("missing.fdb"));
  t::Child failing(t::velmorExecutable(), {}, kNoScreen, "out.txt", "err.txt");
  std::optional<int> status = failing.waitFor(60s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_NE(*status, 0);
}

// Another process holding the database is no sign of wrong settings: connection.ini stays.
// A database that is not there still moves it aside.
TEST_F(NoScreen, BusyDatabaseKeepsTheSettings) {
  t::createFixtureDatabase(database);
  t::writeSettings(database);
  const std::string settings = t::readFile("connection.ini");
  {
    velmor::db::Connection holder;  // this test process holds the file, as a second copy would
    velmor::env::connectionSetup(holder, database);
    holder.connect();
    t::ProcessResult run = up::runUnattended(database);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(contains(run.err, kWarning)) << run.err;
    EXPECT_FALSE(contains(run.err, kMovedAside)) << run.err;
    EXPECT_TRUE(contains(run.err, "another process")) << run.err;
    EXPECT_EQ(t::readFile("connection.ini"), settings);
    EXPECT_FALSE(t::fileExists("connection.rez"));
  }
  t::ProcessResult missing = up::runUnattended(folder.file("missing.fdb"));
  EXPECT_NE(missing.status, 0);
  EXPECT_TRUE(contains(missing.err, kMovedAside)) << missing.err;
  EXPECT_FALSE(t::fileExists("connection.ini"));
  EXPECT_EQ(t::readFile("connection.rez"), settings);
}

// Part of the statements go to the database that connection.ini names. When that is another
// database and cannot be reached, the run stops before its first change.
TEST_F(NoScreen, UnreachableSettingsDatabaseStopsBeforeAnyChange) {
  t::TempFolder elsewhere;
  const std::string target = elsewhere.file("knjig.fdb");
  t::createFixtureDatabase(target);
  ::chdir(folder.path().c_str());  // the working folder holds neither settings nor database
  const auto before = up::relations(target);

  t::ProcessResult run = up::runUnattended(target);
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(contains(run.err, "connection.ini")) << run.err;
  EXPECT_TRUE(contains(run.err, database)) << run.err;  // the path connection.ini holds
  EXPECT_TRUE(contains(run.err, "line two")) << run.err;
  EXPECT_EQ(up::relations(target), before);
  EXPECT_FALSE(t::relationExists(target, "RACUNI"));
  EXPECT_TRUE(t::fileExists("connection.ini"));
  EXPECT_FALSE(t::fileExists("connection.rez"));

  // Reachable, the same settings let the run go on as before (to its end or to whatever stops a
  // run over two databases).
  t::createFixtureDatabase(database);
  t::ProcessResult reachable = up::runUnattended(target);
  EXPECT_FALSE(contains(reachable.err, "line two")) << reachable.err;
  EXPECT_TRUE(t::relationExists(target, "RACUNI"));
}

}  // namespace
