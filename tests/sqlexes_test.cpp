// The window's statement runner: the statement goes to the log list first, then to the
// window's own database, whatever the settings file names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/fb.h"
#include "env/support.h"
#include "schema/steps.h"
#include "tests/support/testing.h"

namespace {

namespace t = velmor::testing;
using Lines = std::vector<std::string>;

class Sqlexes : public ::testing::Test {
 protected:
  void SetUp() override {
    velmor::env::resetLibCacheForTests();
    t::createEmptyDatabase(dbpath);
    t::createEmptyDatabase(settingsDatabase);
    for (const std::string& database : {dbpath, settingsDatabase}) {
      t::exec(database, "CREATE TABLE T (S VARCHAR(40))");
    }
    t::writeSettings(settingsDatabase);
  }

  t::TempFolder folder;
  const std::string dbpath = folder.file("cmdline.fdb");
  const std::string settingsDatabase = folder.file("knjig.fdb");
};

TEST_F(Sqlexes, ShowsTheStatementThenRunsItOnDbpath) {
  t::RecordingWindow window;
  velmor::Steps steps(window, dbpath);
  const std::string multiLine = "INSERT INTO T\n\rVALUES ('a')";
  steps.sqlexes(multiLine);
  steps.sqlexes("INSERT INTO T VALUES ('b') ;");  // reaches the server as "... ; ;"
  steps.poruka("");

  EXPECT_EQ(window.lines, (Lines{multiLine, "INSERT INTO T VALUES ('b') ;", ""}));
  EXPECT_EQ(t::rows(dbpath, "SELECT S FROM T ORDER BY S"), (std::vector<Lines>{{"a"}, {"b"}}));
  EXPECT_EQ(t::value(settingsDatabase, "SELECT COUNT(*) FROM T"), "0");
}

TEST_F(Sqlexes, RejectedStatementIsTheLastLine) {
  t::RecordingWindow window;
  velmor::Steps steps(window, dbpath);
  steps.sqlexes("INSERT INTO T VALUES ('kept')");
  EXPECT_THROW(steps.sqlexes("INSERT INTO NOSUCH VALUES (1)"), velmor::db::Error);
  EXPECT_EQ(window.lines,
            (Lines{"INSERT INTO T VALUES ('kept')", "INSERT INTO NOSUCH VALUES (1)"}));
  // What ran before the error stays committed.
  EXPECT_EQ(t::value(dbpath, "SELECT S FROM T"), "kept");

  // An unreachable database: the statement is shown all the same.
  velmor::Steps unreachable(window, folder.file("missing.fdb"));
  EXPECT_THROW(unreachable.sqlexes("INSERT INTO T VALUES ('x')"), velmor::db::Error);
  EXPECT_EQ(window.lines.back(), "INSERT INTO T VALUES ('x')");
}

}  // namespace
