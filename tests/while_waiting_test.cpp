// Calls into the database made while a hook must keep running (the window paints meanwhile), on
// real databases through the embedded engine. The long statement is the engine's own work: a
// block that loops for a second and a half, then records that it ran to its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/fb.h"
#include "tests/support/testing.h"

namespace velmor {
namespace {

using Clock = std::chrono::steady_clock;
using db::Query;
using db::WhileWaiting;
using testing::TempFolder;

constexpr auto kStatementLasts = std::chrono::milliseconds(1500);
// The hook runs every 16 ms or so; this is the widest gap allowed, a generous bound on "a few
// tenths of a second".
constexpr auto kWidestGap = std::chrono::milliseconds(300);

std::string longStatement(int mark) {
  return "EXECUTE BLOCK AS DECLARE t TIMESTAMP; DECLARE n INTEGER = 0; BEGIN "
         "t = CAST('NOW' AS TIMESTAMP); "
         "WHILE (DATEDIFF(MILLISECOND FROM t TO CAST('NOW' AS TIMESTAMP)) < " +
         std::to_string(kStatementLasts.count()) +
         ") DO n = n + 1; "
         "INSERT INTO ENDED VALUES (" +
         std::to_string(mark) + "); END";
}

class WhileWaitingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::createEmptyDatabase(path);
    testing::exec(path, "CREATE TABLE ENDED (MARK INTEGER)");
  }

  // The marks of the long statements that ran to their end.
  std::vector<std::vector<std::string>> ended() const {
    return testing::rows(path, "SELECT MARK FROM ENDED ORDER BY MARK");
  }

  TempFolder folder;
  std::string path = folder.file("t.fdb");
};

// The hook runs on the calling thread, again and again while the statement lasts, never with a
// gap of more than a few tenths of a second; the statement runs to its end.
TEST_F(WhileWaitingTest, TheHookRunsWhileAStatementLasts) {
  auto connection = testing::connect(path);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<Clock::time_point> hooked;
  bool elsewhere = false;
  Clock::time_point began, returned;
  {
    WhileWaiting waiting([&] {
      hooked.push_back(Clock::now());
      if (std::this_thread::get_id() != caller) elsewhere = true;
    });
    began = Clock::now();
    connection->executeDirect(longStatement(1));
    returned = Clock::now();
  }
  EXPECT_EQ(ended(), (std::vector<std::vector<std::string>>{{"1"}}));
  ASSERT_GE(returned - began, kStatementLasts);
  EXPECT_FALSE(elsewhere);
  ASSERT_FALSE(hooked.empty()) << "the hook never ran";
  std::vector<Clock::time_point> moments = {began};
  moments.insert(moments.end(), hooked.begin(), hooked.end());
  moments.push_back(returned);
  Clock::duration widest{};
  for (std::size_t i = 1; i < moments.size(); ++i) {
    widest = std::max(widest, moments[i] - moments[i - 1]);
  }
  std::cout << "[ measured ] the hook ran " << hooked.size() << " times in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(returned - began).count()
            << " ms, widest gap "
            << std::chrono::duration_cast<std::chrono::milliseconds>(widest).count() << " ms\n";
  EXPECT_LE(widest, kWidestGap);
}

// Everything the layer does works as without the hook: rows read, a rejected statement's error
// with the engine's message and codes, a failed attach's message, a transaction of several
// statements.
TEST_F(WhileWaitingTest, TheLayerWorksAsWithoutIt) {
  WhileWaiting waiting([] {});
  auto connection = testing::connect(path);
  connection->executeTogether({"INSERT INTO ENDED VALUES (7)", "INSERT INTO ENDED VALUES (8)"});
  Query query(connection.get());
  query.addSql("SELECT MARK FROM ENDED ORDER BY MARK");
  query.open();
  EXPECT_EQ(query.rowCount(), 2);
  query.last();
  EXPECT_EQ(query.fieldText(0), "8");
  query.close();

  try {
    connection->executeDirect("INSERT INTO MISSING VALUES (1)");
    ADD_FAILURE() << "no error";
  } catch (const db::Error& error) {
    EXPECT_NE(std::string(error.what()).find("MISSING"), std::string::npos) << error.what();
    EXPECT_EQ(error.statement(), "INSERT INTO MISSING VALUES (1)");
    EXPECT_FALSE(error.codes().empty());
  }
  try {
    testing::connect(folder.file("missing.fdb"));
    ADD_FAILURE() << "no error";
  } catch (const db::Error& error) {
    EXPECT_NE(std::string(error.what()).find("missing.fdb"), std::string::npos) << error.what();
  }
}

// What the hook itself asks of the database runs at once on the calling thread, while the
// statement it waits for goes on: neither waits for the other.
TEST_F(WhileWaitingTest, ACallFromInsideTheHookRunsAtOnce) {
  auto connection = testing::connect(path);
  std::vector<std::string> seen;
  Clock::time_point began, hookCallDone, returned;
  {
    WhileWaiting waiting([&] {
      if (!seen.empty()) return;
      seen.push_back(testing::value(path, "SELECT 'read in the hook' FROM RDB$DATABASE"));
      hookCallDone = Clock::now();
    });
    began = Clock::now();
    connection->executeDirect(longStatement(2));
    returned = Clock::now();
  }
  EXPECT_EQ(seen, std::vector<std::string>{"read in the hook"});
  EXPECT_LT(hookCallDone - began, kStatementLasts) << "the hook's call waited for the statement";
  EXPECT_GE(returned - began, kStatementLasts);
  EXPECT_EQ(ended(), (std::vector<std::vector<std::string>>{{"2"}}));
}

// A stop requested while a statement runs (as a signal requests it, from the hook) cuts nothing
// off: the statement runs to its end, and the next one is not begun.
TEST_F(WhileWaitingTest, AStopLetsTheStatementInProgressEnd) {
  {
    auto connection = testing::connect(path);
    WhileWaiting waiting([] { db::requestStop(); });
    connection->executeDirect(longStatement(3));
    EXPECT_THROW(connection->executeDirect(longStatement(4)), db::Interrupted);
  }
  // Read by another process: this one attaches to nothing once a stop was requested.
  testing::writeFile("ended.sql", "SELECT 'marks:' || LIST(MARK) FROM ENDED;\n");
  const testing::ProcessResult other =
      testing::runProcess("isql-fb", {"-q", "-user", "SYSDBA", "-i", "ended.sql", path});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_NE(other.out.find("marks:3\n"), std::string::npos) << other.out << other.err;
}

// Whatever the hook throws ends the program instead of leaving a call abandoned half-way (the
// call still uses the caller's data, and a transaction would stay begun).
TEST_F(WhileWaitingTest, WhatTheHookThrowsEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto connection = testing::connect(path);
        WhileWaiting waiting([] { throw std::runtime_error("from the hook"); });
        connection->executeDirect(longStatement(5));
      },
      "from the hook");
}

}  // namespace
}  // namespace velmor
