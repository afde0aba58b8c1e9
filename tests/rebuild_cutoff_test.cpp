// The rebuild of the built program, started from its real window under a private X server as a
// user starts it, on a database big enough that each gbak command lasts, and cut off while a
// command runs: by a stop signal (to the program or to its process group) and by a kill -9 of
// the whole process group, as a power cut does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/upgrade.h"
#include "env/support.h"
#include "tests/support/child.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using namespace std::chrono_literals;

const std::string kStopped = "Rekonstrukcija je prekinuta - baza je ostavljena kakva je bila.";
const std::string kDone = "Rekonstrukcija je završena.";
const std::string kLeftover = "Ostatak prekinute rekonstrukcije: ";
// Written to log.txt by every run of the upgrade.
const std::string kRunUnderWay = "Tform1.crtfnref.";

long long size(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// What a rebuild must keep: every table's row count, and the database online.
std::vector<std::string> contents(const std::string& path) {
  std::vector<std::string> tables;
  for (const auto& [name, kind] : up::relations(path)) {
    if (kind == "T") tables.push_back(name);
  }
  std::vector<std::string> lines = up::rowCountLines(path, tables);
  lines.push_back("shutdown mode " + t::value(path, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"));
  return lines;
}

enum class Command { Backup, Restore };

const char* name(Command command) { return command == Command::Backup ? "backup" : "restore"; }

class RebuildCutOff : public ::testing::Test {
 protected:
  // An upgraded database with a few hundred thousand rows, made once per test.
  static void SetUpTestSuite() {
    big_ = std::make_unique<t::TempFolder>();
    up::makeBigDatabase(big_->file("big.fdb"), 500000, 150000);
  }
  static void TearDownTestSuite() { big_.reset(); }

  void SetUp() override {
    if (!x.available()) GTEST_SKIP() << "Xvfb and xdotool are needed";
  }

  // A fresh working folder with the tools and a copy of the big database.
  void newFolder() {
    folder.reset();
    folder = std::make_unique<t::TempFolder>();
    database = folder->file("knjig.fdb");
    std::filesystem::copy_file(big_->file("big.fdb"), database);
    t::installRebuildTools();
    t::writeSettings(database);
  }

  // The window as a user starts it from a terminal: its own process group, no argument.
  std::unique_ptr<t::Child> start() {
    return std::make_unique<t::Child>(
        t::velmorExecutable(), std::vector<std::string>{},
        std::vector<std::string>{"DISPLAY=" + x.display(), "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
        "out.txt", "err.txt", true);
  }

  void click(const std::string& window, int x_, int y) {
    x.xdotool(
        {"mousemove", "--window", window, std::to_string(x_), std::to_string(y), "click", "1"});
  }

  std::string startRebuild(const t::Child& program) {
    return t::startRebuildInWindow(x, program, "418");
  }

  bool logHas(const std::string& text) const {
    return t::fileExists("log.txt") && t::readFile("log.txt").find(text) != std::string::npos;
  }

  // The command runs: shown, its gbak alive and writing its file.
  bool reach(Command command) {
    const std::string line = command == Command::Backup ? ">gbak -v -t " : ">gbak -c ";
    const std::string file = command == Command::Backup ? "backups.fbknew" : "knjig.fdbnew";
    return t::waitUntil(
        [&] {
          return logHas(line) && !t::processesIn(folder->path(), {"gbak"}).empty() &&
                 size(file) > 0;
        },
        120s);
  }

  bool helpersRun() const {
    return !t::processesIn(folder->path(), {"gbak", "velmor-cmd"}).empty();
  }

  // gbak left running would go on reading or writing the database behind the program's back.
  // Asked to end, gbak usually ends at once; now and then it lets the request pass and goes on,
  // and velmor-cmd kills it after its grace, so the bound here is that grace, not the usual case.
  void expectHelpersEndedAfter(std::chrono::steady_clock::time_point cut) {
    const bool ended = t::waitUntil([&] { return !helpersRun(); }, 20s);
    std::cout << "[ measured ] the program's helpers were gone " << msSince(cut)
              << " ms after the cut\n";
    EXPECT_TRUE(ended) << "gbak or the interpreter outlived the program";
  }

  // Whether the program ended within the limit, seen within a millisecond of its end and
  // without taking its status, so that what still runs at that moment can be told.
  static bool endsWithin(const t::Child& program, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_PID, program.pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == program.pid()) {
        return true;
      }
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
  }

  static long long msSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 from)
        .count();
  }

  t::XServer x;
  std::unique_ptr<t::TempFolder> folder;
  std::string database;
  static std::unique_ptr<t::TempFolder> big_;
};

std::unique_ptr<t::TempFolder> RebuildCutOff::big_;

// A stop during a command ends that command and everything it started, starts no further one,
// leaves the original database at its path with its rows and online, removes the rebuild's
// partial files, says so, and ends the program with 128 + the signal.
TEST_F(RebuildCutOff, StopDuringACommandKeepsTheOriginal) {
  struct Case {
    Command command;
    int signal;
    bool toGroup;
  };
  const Case cases[] = {
      {Command::Backup, SIGTERM, false},
      {Command::Backup, SIGINT, true},
      {Command::Restore, SIGINT, false},
      {Command::Restore, SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name(c.command)) + (c.signal == SIGINT ? " / SIGINT" : " / SIGTERM") +
                 (c.toGroup ? " to the process group" : " to the program"));
    newFolder();
    const std::vector<std::string> before = contents(database);
    const ino_t original = t::fileInode(database);
    auto program = start();
    ASSERT_FALSE(startRebuild(*program).empty()) << t::readFile("err.txt");
    ASSERT_TRUE(reach(c.command)) << t::readFile("log.txt");

    const auto signalled = std::chrono::steady_clock::now();
    if (c.toGroup) {
      program->signalGroup(c.signal);
    } else {
      program->signal(c.signal);
    }
    // The program ends once what it started has ended and the database is back online.
    ASSERT_TRUE(endsWithin(*program, 30s)) << "still running";
    std::cout << "[ measured ] " << name(c.command) << ": the program ended " << msSince(signalled)
              << " ms after the signal\n";
    EXPECT_FALSE(helpersRun()) << "gbak or the interpreter outlived the program";
    const std::optional<int> status = program->waitFor(1s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + c.signal);
    EXPECT_EQ(t::occurrences(t::readFile("err.txt"), up::kRebuildStopLine), 1u)
        << t::readFile("err.txt");

    // No command after the one that was cut off; the log ends with the stop.
    const std::vector<std::string> log = t::crlfLines("log.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().ends_with(">" + kStopped)) << log.back();
    EXPECT_FALSE(logHas(c.command == Command::Backup ? ">move " : ">Provera "));

    EXPECT_EQ(t::fileInode(database), original);
    EXPECT_EQ(contents(database), before);
    for (const char* file : {"knjig.fdbnew", "knjig.fdbtmp", "backups.fbknew"}) {
      EXPECT_FALSE(t::fileExists(file)) << file;
    }
    EXPECT_EQ(t::fileExists("backups.fbk"), c.command == Command::Restore);
  }
}

// A kill -9 of the program's whole process group during a command: nothing it started goes on,
// the database at the path is the complete original, the next start says what it found and
// clears it, and a rebuild works again.
TEST_F(RebuildCutOff, KillDuringACommandLeavesACompleteDatabase) {
  for (Command command : {Command::Backup, Command::Restore}) {
    SCOPED_TRACE(name(command));
    newFolder();
    const std::vector<std::string> before = contents(database);
    auto program = start();
    ASSERT_FALSE(startRebuild(*program).empty()) << t::readFile("err.txt");
    ASSERT_TRUE(reach(command)) << t::readFile("log.txt");

    const auto killed = std::chrono::steady_clock::now();
    program->signalGroup(SIGKILL);
    ASSERT_EQ(program->waitFor(10s), std::optional<int>(128 + SIGKILL));
    expectHelpersEndedAfter(killed);
    const std::string side = command == Command::Backup ? "backups.fbknew" : "knjig.fdbnew";
    // The rebuild's record stays for the next start, and so does the partial file unless gbak,
    // asked to end once the program was gone, removed it itself; the database never moved, and
    // stays in the rebuild's shutdown until then.
    const bool sideLeft = t::fileExists(side);
    EXPECT_TRUE(t::fileExists("knjig.fdb.rekonstrukcija"));
    std::vector<std::string> rows = contents(database);
    EXPECT_EQ(rows.back(), "shutdown mode 2");
    rows.back() = before.back();
    EXPECT_EQ(rows, before);

    // The next start, a run, settles the database's files; the working folder's backup side
    // file is settled by the folder's next rebuild.
    const t::ProcessResult next = up::runUnattended(database);
    EXPECT_EQ(next.status, 0) << next.err;
    const bool backup = command == Command::Backup;
    const std::string what =
        backup ? "nedovršena rezervna kopija " + folder->file(side)
               : "povraćaj " + folder->file(side) + ", za koji zapis ne beleži da je završen";
    const std::string said = kLeftover + what + " - obrisano.";
    EXPECT_EQ(next.out.find("\n" + said + "\n") != std::string::npos, !backup && sideLeft)
        << next.out.substr(0, 400);
    EXPECT_EQ(logHas(">" + said), !backup && sideLeft);
    EXPECT_TRUE(logHas(">" + kLeftover + "baza " + database + " vraćena u rad."));
    EXPECT_EQ(t::fileExists(side), backup && sideLeft);
    EXPECT_FALSE(t::fileExists("knjig.fdb.rekonstrukcija"));
    EXPECT_EQ(contents(database), before);

    // A rebuild works again (run here, in-process, as the window's handler runs it).
    setenv("VELMOR_CMD", t::commandInterpreterExecutable().c_str(), 1);
    velmor::env::resetLibCacheForTests();
    t::RecordingWindow window;
    EXPECT_EQ(velmor::Upgrade(window, database).rebuild("418"),
              velmor::Upgrade::RebuildOutcome::Done);
    EXPECT_EQ(!window.lines.empty() && window.lines.front() == said, backup && sideLeft);
    EXPECT_FALSE(t::fileExists(side));
    EXPECT_EQ(contents(database), before);
  }
}

// While a command runs, the window answers: made larger, it paints the new part (the log list,
// yellow after the run). It takes no input: a click on "Ponovi" and an activation start no
// upgrade, during the rebuild or after it.
TEST_F(RebuildCutOff, WindowAnswersButTakesNoInputDuringACommand) {
  newFolder();
  auto program = start();
  const std::string window = startRebuild(*program);
  ASSERT_FALSE(window.empty()) << t::readFile("err.txt");
  ASSERT_TRUE(reach(Command::Restore)) << t::readFile("log.txt");
  const std::size_t runs = t::occurrences(t::readFile("log.txt"), kRunUnderWay);

  constexpr unsigned kYellow = 0xFFFF00;
  ASSERT_NE(x.pixel(window, 750, 300), std::optional<unsigned>(kYellow));
  x.xdotool({"windowsize", window, "900", "600"});
  EXPECT_TRUE(t::waitUntil([&] { return x.pixel(window, 750, 300) == kYellow; }, 5s))
      << "the window did not paint while the restore ran";
  EXPECT_TRUE(logHas(">gbak -c ") && !logHas(">Provera ")) << "the restore had ended";

  click(window, 539, 25);  // "Ponovi"
  x.xdotool({"windowfocus", window});
  ASSERT_TRUE(t::waitUntil([&] { return logHas(kDone); }, 120s)) << t::readFile("log.txt");
  ASSERT_TRUE(t::waitForIdleRun(*program, kDone));
  EXPECT_EQ(t::occurrences(t::readFile("log.txt"), kRunUnderWay), runs);

  program->signal(SIGTERM);
  // Idle after a rebuild that succeeded.
  EXPECT_EQ(program->waitFor(10s), std::optional<int>(0));
}

// A rebuild that fails is said in the log list, and is no success to end on: a stop afterwards
// ends the program with 128 + the signal.
TEST_F(RebuildCutOff, FailedRebuildIsNoSuccessToEndOn) {
  newFolder();
  std::filesystem::remove("gbak");
  t::writeFile("gbak", "#!/bin/sh\nexit 1\n");
  ASSERT_EQ(::chmod("gbak", 0755), 0);
  auto program = start();
  ASSERT_FALSE(startRebuild(*program).empty()) << t::readFile("err.txt");
  ASSERT_TRUE(t::waitUntil([&] { return logHas("Rekonstrukcija nije uspela"); }, 60s));
  EXPECT_TRUE(logHas(">Rezervna kopija nije napravljena (gbak je završio sa kodom 1)."));
  ASSERT_TRUE(t::waitForIdleRun(*program, "Rekonstrukcija nije uspela"));
  program->signal(SIGTERM);
  EXPECT_EQ(program->waitFor(10s), std::optional<int>(128 + SIGTERM));
}

}  // namespace
