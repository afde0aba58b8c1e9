// The built program upgrading a database through a real Firebird server on this machine
// ("localhost:" and the database file's path), unattended. The server is started for the run
// by scripts/server.sh, which CI does and marks with VELMOR_SERVER_TEST=1; without that mark
// the test is skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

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

}  // namespace
