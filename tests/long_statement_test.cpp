// The built program's window under a private X server, on a database big enough that single
// statements of its run last seconds by the engine's own work: PROMET holds two million rows and
// none of its four indexes, which the run builds (each of those statements reads and sorts every
// row). While they run, the window paints what is exposed and takes no input; a close request
// waits for the run's end, and a stop ends the run between statements.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kTitle = "^Velmor-v01$";
// Written to log.txt by every run of the upgrade.
const std::string kRunUnderWay = "Tform1.crtfnref.";
constexpr int kRows = 2000000;
const char* const kPrometIndexes[] = {"PROMET_SIFART", "PROMET_RACUN", "PROMET_SIFKON",
                                      "PROMET_SIFSTO"};

// The log list turns yellow before the run's index step. A point inside the list at the
// window's first size (682 x 514), and one that only a larger size (900 x 600) adds to it.
constexpr unsigned kYellow = 0xFFFF00;
constexpr int kListX = 640;
constexpr int kAddedX = 750;
constexpr int kListY = 300;

class LongStatement : public ::testing::Test {
 protected:
  // An upgraded database whose PROMET is big and has none of the indexes the run builds; made
  // once. Filled without them: every row would otherwise update four indexes.
  static void SetUpTestSuite() {
    big_ = std::make_unique<t::TempFolder>();
    const std::string path = big_->file("big.fdb");
    t::createFixtureDatabase(path);
    t::writeSettings(path);
    const t::ProcessResult upgrade = up::runUnattended(path);
    if (upgrade.status != 0) throw std::runtime_error("the upgrade failed: " + upgrade.err);
    // Nothing here needs the writes on the disk before the next one.
    const t::ProcessResult async =
        t::runProcess("gfix", {"-write", "async", "-user", "SYSDBA", path});
    if (async.status != 0) throw std::runtime_error("gfix failed: " + async.out + async.err);
    for (const char* index : kPrometIndexes) t::exec(path, std::string("DROP INDEX ") + index);
    t::exec(path, "EXECUTE BLOCK AS DECLARE i INTEGER = 1000; BEGIN WHILE (i < " +
                      std::to_string(1000 + kRows) +
                      ") DO BEGIN INSERT INTO PROMET (ID, SIFART, RACUN, SIFKON, SIFSTO) VALUES "
                      "(:i, 'A' || MOD(:i * 7919, 100003), :i / 5, MOD(:i, 37), MOD(:i, 91)); "
                      "i = i + 1; END END");
  }
  static void TearDownTestSuite() { big_.reset(); }

  void SetUp() override {
    if (!x.available()) GTEST_SKIP() << "Xvfb and xdotool are needed";
  }

  // A fresh working folder with a copy of the big database.
  void newFolder() {
    folder.reset();
    folder = std::make_unique<t::TempFolder>();
    database = folder->file("knjig.fdb");
    std::filesystem::copy_file(big_->file("big.fdb"), database);
    t::writeSettings(database);
  }

  // The window as a user starts it: no argument, the database from connection.ini; with
  // ownGroup, from a terminal (a process group of its own).
  std::unique_ptr<t::Child> start(bool ownGroup = false) {
    return std::make_unique<t::Child>(
        t::velmorExecutable(), std::vector<std::string>{},
        std::vector<std::string>{"DISPLAY=" + x.display(), "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
        "out.txt", "err.txt", ownGroup);
  }

  // The window, once its run has come to the index step; empty when it never did.
  std::string reachTheIndexes() {
    if (!t::waitUntil([&] { return !x.windows(kTitle).empty(); }, 60s)) return {};
    const std::string window = x.windows(kTitle).front();
    if (!t::waitUntil([&] { return x.pixel(window, kListX, kListY) == kYellow; }, 180s)) return {};
    return window;
  }

  t::XServer x;
  std::unique_ptr<t::TempFolder> folder;
  std::string database;
  static std::unique_ptr<t::TempFolder> big_;
};

std::unique_ptr<t::TempFolder> LongStatement::big_;

// Made larger again and again while the indexes are built, the window paints the part of the
// list that each larger size adds within a few tenths of a second. A click on "Ponovi" and an
// activation made meanwhile start no second run; a close request made meanwhile is refused
// until the run has ended, and the program ends then, with 0 for a run that succeeded.
TEST_F(LongStatement, TheWindowPaintsAndTakesNoInputWhileTheIndexesAreBuilt) {
  newFolder();
  auto program = start();
  const std::string window = reachTheIndexes();
  ASSERT_FALSE(window.empty()) << t::readFile("err.txt");

  x.xdotool({"mousemove", "--window", window, "539", "25", "click", "1"});  // "Ponovi"
  x.xdotool({"windowfocus", window});
  ASSERT_TRUE(x.requestClose(window));

  // With the close pending, the program runs exactly as long as the run does.
  std::vector<long long> paintedMs;
  int unpainted = 0;
  while (program->running() && paintedMs.size() + unpainted < 30) {
    x.xdotool({"windowsize", window, "682", "514"});
    if (!t::waitUntil([&] { return x.pixel(window, kAddedX, kListY) != kYellow; }, 2s)) break;
    const Clock::time_point asked = Clock::now();
    x.xdotool({"windowsize", window, "900", "600"});
    const bool painted =
        t::waitUntil([&] { return x.pixel(window, kAddedX, kListY) == kYellow; }, 1s);
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
    // Only what was seen while the run still went on counts.
    if (!program->running()) break;
    ASSERT_FALSE(x.windows(kTitle).empty()) << "the window closed during the run";
    if (painted) {
      paintedMs.push_back(ms);
    } else {
      ++unpainted;
    }
  }
  std::cout << "[ measured ] made larger " << paintedMs.size() + unpainted
            << " times during the run; painted after (ms):";
  for (long long ms : paintedMs) std::cout << " " << ms;
  std::cout << "\n";
  EXPECT_EQ(unpainted, 0) << "the window did not paint within a second while the run went on";
  EXPECT_GE(paintedMs.size() + unpainted, 3u) << "the run ended too soon to tell";

  const std::optional<int> status = program->waitFor(180s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 0) << t::readFile("err.txt");
  // The run went on to its end, and it was the only one.
  for (const char* index : kPrometIndexes) EXPECT_TRUE(t::indexExists(database, index)) << index;
  EXPECT_EQ(up::relations(database).count("VAVANSI"), 1u);
  EXPECT_EQ(t::occurrences(t::readFile("log.txt"), kRunUnderWay), 1u);
}

// Ctrl+C or SIGTERM while the indexes are built: the run stops between two statements and says
// so, and the program ends with 128 + the signal, leaving a sound database that the next run
// completes.
TEST_F(LongStatement, AStopEndsTheRunBetweenStatements) {
  struct Case {
    int signal;
    bool toGroup;
  };
  for (const Case c : {Case{SIGINT, true}, Case{SIGTERM, false}}) {
    SCOPED_TRACE(c.signal == SIGINT ? "Ctrl+C" : "SIGTERM");
    newFolder();
    auto program = start(c.toGroup);
    ASSERT_FALSE(reachTheIndexes().empty()) << t::readFile("err.txt");
    if (c.toGroup) {
      program->signalGroup(c.signal);
    } else {
      program->signal(c.signal);
    }
    const std::optional<int> status = program->waitFor(180s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 128 + c.signal);
    EXPECT_EQ(t::occurrences(t::readFile("err.txt"), up::kRunStopLine), 1u)
        << t::readFile("err.txt");
    // Built last of the four, seconds after the first.
    EXPECT_FALSE(t::indexExists(database, "PROMET_SIFSTO")) << "the run was not stopped";

    const t::ProcessResult check =
        t::runProcess("gfix", {"-v", "-full", "-user", "SYSDBA", database});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out + check.err, "");
    const t::ProcessResult again = up::runUnattended(database);
    EXPECT_EQ(again.status, 0) << again.err;
    up::expectUpgradedSchema(database);
  }
}

}  // namespace
