// The built program upgrading a database through a real Firebird server on this machine
// ("localhost:" and the database file's path), unattended. The server is started for the run
// by scripts/server.sh, which CI does and marks with VELMOR_SERVER_TEST=1; without that mark
// the test is skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/upgrade.h"
#include "env/support.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;

bool serverExpected() {
  const char* mark = std::getenv("VELMOR_SERVER_TEST");
  return mark != nullptr && std::string(mark) == "1";
}

TEST(Server, UnattendedUpgradeThroughTheServer) {
  if (!serverExpected()) {
    GTEST_SKIP() << "No server test: start a Firebird server with 'bash scripts/server.sh start' "
                    "and set VELMOR_SERVER_TEST=1.";
  }
  t::TempFolder folder;
  // The server runs as its own user: it creates the database file in this folder.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
  const std::string database = "localhost:" + folder.file("knjig.fdb");
  try {
    t::createFixtureDatabase(database);
  } catch (const std::exception& error) {
    FAIL() << "The Firebird server on localhost:3050 cannot be reached or refuses SYSDBA: "
           << error.what();
  }
  struct stat file {};
  ASSERT_EQ(::stat(folder.file("knjig.fdb").c_str(), &file), 0);
  EXPECT_NE(file.st_uid, ::getuid()) << "the file was not made by the server";
  // The settings file names the same database, so that the statements of the support unit go
  // through the server as well.
  t::writeSettings(database);

  const t::ProcessResult run = up::runUnattended(database);
  ASSERT_EQ(run.status, 0) << run.err;

  up::expectUpgradedSchema(database);
  const std::vector<std::string> out = up::outputLines(run.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0], database);
  EXPECT_EQ(out[1], database + " / " + folder.file("libfbclient.so"));
  up::expectInOrder(out, up::kStartLines);
  up::expectTail(out, up::kViewLines);
}

// A database reached through the server lies on the server's machine: the rebuild makes the
// backup, says that the restore must be done there, and changes nothing else.
TEST(Server, RebuildOfADatabaseOnTheServerMakesOnlyTheBackup) {
  if (!serverExpected()) GTEST_SKIP() << "No server test (see above).";
  t::TempFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
  const std::string file = folder.file("knjig.fdb");
  const std::string database = "localhost:" + file;
  t::createFixtureDatabase(database);
  t::exec(database, "CREATE TABLE UZORAK (ID INTEGER NOT NULL PRIMARY KEY)");
  t::exec(database, "INSERT INTO UZORAK VALUES (7)");
  t::writeSettings(database);
  t::installRebuildTools();
  setenv("VELMOR_CMD", t::commandInterpreterExecutable().c_str(), 1);
  const ino_t before = t::fileInode(file);
  ASSERT_NE(before, 0u);

  t::RecordingWindow window;
  EXPECT_EQ(velmor::Upgrade(window, database).rebuild("418"),
            velmor::Upgrade::RebuildOutcome::BackupOnly);

  const std::string backup = folder.file("backups.fbk");
  EXPECT_EQ(window.lines,
            (std::vector<std::string>{
                "gbak -v -t -user SYSDBA \"" + database + "\" \"" + backup + "new\"",
                "move \"" + backup + "new\" \"" + backup + "\"",
                "Baza " + database + " je na serveru: rezervna kopija je u " + backup +
                    ", a povraćaj mora da se uradi na računaru servera. Baza nije menjana."}));
  EXPECT_EQ(t::fileInode(file), before);
  EXPECT_EQ(t::value(database, "SELECT ID FROM UZORAK"), "7");
  for (const char* side : {"tmp", "new"}) EXPECT_FALSE(t::fileExists(file + side)) << side;
  // The backup is whole: it restores here.
  const t::ProcessResult restore =
      t::runProcess("gbak", {"-c", "-user", "SYSDBA", backup, folder.file("copy.fdb")});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(t::value(folder.file("copy.fdb"), "SELECT ID FROM UZORAK"), "7");
}

}  // namespace
