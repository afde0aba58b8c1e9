// The built program with a real window under a private X server: what it does with signals in
// every state, and with input made while a run blocks the window.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using velmor::testing::occurrences;
using namespace std::chrono_literals;

// The title of the run's boxes (the program's name), and of its question.
const std::string kBoxTitle = "^velmor$";
const std::string kQuestionTitle = "^Pitanje";
// Written to log.txt when a run starts (its path lines), and by a table creator in step 5.
const std::string kRunStarted = "con_lib";
const std::string kRunUnderWay = "Tform1.crtfnref.";

class Screen : public ::testing::Test {
 public:  // the cases' steps take the fixture
  void SetUp() override {
    if (!x.available()) GTEST_SKIP() << "Xvfb and xdotool are needed";
    newFolder();
  }

  // The window as a user starts it: no argument, the database from connection.ini.
  std::unique_ptr<t::Child> start() {
    return std::make_unique<t::Child>(
        t::velmorExecutable(), std::vector<std::string>{},
        std::vector<std::string>{"DISPLAY=" + x.display(), "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
        "out.txt", "err.txt");
  }

  // A fresh working folder (the current folder) for one case.
  void newFolder() {
    folder.reset();
    folder = std::make_unique<t::TempFolder>();
    database = folder->file("knjig.fdb");
  }

  // An upgraded database: the run shows no box.
  void upgradedDatabase() {
    t::createFixtureDatabase(database);
    ASSERT_EQ(up::runUnattended(database).status, 0);
    std::remove("log.txt");
  }

  bool logHas(const std::string& text) const {
    return t::fileExists("log.txt") && t::readFile("log.txt").find(text) != std::string::npos;
  }

  bool waitForIdle(const t::Child& program) { return t::waitForIdleRun(program, kRunUnderWay); }

  void click(const std::string& window, int x_, int y) {
    x.xdotool(
        {"mousemove", "--window", window, std::to_string(x_), std::to_string(y), "click", "1"});
  }

  t::XServer x;
  std::unique_ptr<t::TempFolder> folder;
  std::string database;
};

// Every state: the signal ends the program within a few seconds; a run cut off says so; the
// status is 0 only when the program was idle after a run that succeeded; the database is left
// consistent and log.txt whole.
TEST_F(Screen, SignalsEndTheProgramInEveryState) {
  struct Case {
    std::string state;
    std::function<void(Screen&)> prepare;
    // Brings the program into the state; false when it never got there.
    std::function<bool(Screen&, const t::Child&)> reach;
    int signal;
    bool succeeds;  // exit status 0
    bool cutOff;    // the run was stopped by the signal
    bool settingsKept;
  };
  const Case cases[] = {
      {"running", [](Screen& s) { s.upgradedDatabase(); },
       [](Screen& s, const t::Child&) {
         return t::waitUntil([&] { return s.logHas(kRunStarted); }, 60s);
       },
       SIGTERM, false, true, true},
      {"running", [](Screen& s) { s.upgradedDatabase(); },
       [](Screen& s, const t::Child&) {
         return t::waitUntil([&] { return s.logHas(kRunStarted); }, 60s);
       },
       SIGINT, false, true, true},
      {"a box of the run", [](Screen& s) { t::createFixtureDatabase(s.database); },
       [](Screen& s, const t::Child&) {
         return t::waitUntil([&] { return !s.x.windows(kBoxTitle).empty(); }, 60s);
       },
       SIGINT, false, true, true},
      {"the question", [](Screen& s) { t::writeSettings(s.folder->file("missing.fdb")); },
       [](Screen& s, const t::Child&) {
         if (!t::waitUntil([&] { return !s.x.windows(kBoxTitle).empty(); }, 60s)) return false;
         s.x.xdotool({"key", "Return"});  // the box has the focus
         return t::waitUntil([&] { return !s.x.windows(kQuestionTitle).empty(); }, 20s);
       },
       SIGTERM, false, true, true},
      {"the error box of a failed run",
       [](Screen& s) {
         s.upgradedDatabase();
         t::exec(s.database, "DROP TABLE USERS");
       },
       [](Screen& s, const t::Child&) {
         return t::waitUntil([&] { return !s.x.windows(kBoxTitle).empty(); }, 60s);
       },
       SIGTERM, false, false, true},
      {"idle after a run that succeeded", [](Screen& s) { s.upgradedDatabase(); },
       [](Screen& s, const t::Child& program) { return s.waitForIdle(program); }, SIGINT, true,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state + (c.signal == SIGINT ? " / SIGINT" : " / SIGTERM"));
    newFolder();
    c.prepare(*this);
    if (!t::fileExists("connection.ini")) t::writeSettings(database);
    const std::string settings = t::readFile("connection.ini");
    auto program = start();
    ASSERT_TRUE(c.reach(*this, *program)) << t::readFile("err.txt");
    program->signal(c.signal);
    const std::optional<int> status = program->waitFor(10s);
    ASSERT_TRUE(status.has_value()) << "still running";
    if (c.succeeds) {
      EXPECT_EQ(*status, 0);
    } else {
      EXPECT_EQ(*status, 128 + c.signal);
    }
    const std::string err = t::readFile("err.txt");
    EXPECT_EQ(occurrences(err, up::kRunStopLine), c.cutOff ? 1u : 0u) << err;
    if (c.settingsKept) {
      EXPECT_EQ(t::readFile("connection.ini"), settings);
      EXPECT_FALSE(t::fileExists("connection.rez"));
    }
    // log.txt whole: every line complete.
    const std::string log = t::readFile("log.txt");
    EXPECT_TRUE(log.empty() || log.substr(log.size() - 2) == "\r\n");
    for (const std::string& line : t::crlfLines("log.txt")) {
      EXPECT_TRUE(
          std::regex_search(line, std::regex(R"(^\S+ - \d\d:\d\d:\d\d\(Ms: \d+:\) \(full\) >)")))
          << line;
    }
    if (t::fileExists(database)) {
      // Released cleanly, nothing half written.
      t::ProcessResult check = t::runProcess("gfix", {"-v", "-full", "-user", "SYSDBA", database});
      EXPECT_EQ(check.status, 0) << check.out << check.err;
      EXPECT_EQ(check.out + check.err, "");
      if (c.cutOff) {
        // Starting it again completes the upgrade.
        t::ProcessResult again = up::runUnattended(database);
        EXPECT_EQ(again.status, 0) << again.err;
        up::expectUpgradedSchema(database);
      }
    }
  }
}

// A click on "Ponovi" made while a run blocks the window does nothing once the run has ended;
// the same click made afterwards runs the upgrade again.
TEST_F(Screen, InputDuringARunIsDropped) {
  upgradedDatabase();
  t::writeSettings(database);
  const std::string perRun = "con_database()";

  // How much one activation writes to log.txt.
  std::size_t activation = 0;
  {
    auto program = start();
    ASSERT_TRUE(waitForIdle(*program));
    activation = occurrences(t::readFile("log.txt"), perRun);
    program->signal(SIGTERM);
    // 0 only when the run had really ended.
    ASSERT_EQ(program->waitFor(10s), std::optional<int>(0)) << t::readFile("err.txt");
  }
  std::remove("log.txt");

  // The click must be made while the run is on: when the run had already written all of its
  // lines by the time the click was sent, the attempt proves nothing and is made again.
  std::unique_ptr<t::Child> program;
  std::string window;
  bool duringRun = false;
  for (int attempt = 0; attempt < 3 && !duringRun; ++attempt) {
    if (program) {
      program->signal(SIGTERM);
      ASSERT_TRUE(program->waitFor(10s).has_value());
      std::remove("log.txt");
    }
    program = start();
    ASSERT_TRUE(t::waitUntil([&] { return !x.windows("^Velmor-v01$").empty(); }, 30s));
    window = x.windows("^Velmor-v01$").front();
    ASSERT_TRUE(t::waitUntil([&] { return logHas(kRunStarted); }, 30s));
    click(window, 539, 25);  // "Ponovi"
    duringRun = occurrences(t::readFile("log.txt"), perRun) < activation;
    ASSERT_TRUE(waitForIdle(*program));
  }
  ASSERT_TRUE(duringRun) << "no click could be made while the run was on";
  EXPECT_EQ(occurrences(t::readFile("log.txt"), perRun), activation);

  click(window, 539, 25);
  ASSERT_TRUE(
      t::waitUntil([&] { return occurrences(t::readFile("log.txt"), perRun) > activation; }, 20s))
      << "a click on an idle window must run the upgrade";
  ASSERT_TRUE(waitForIdle(*program));
  program->signal(SIGTERM);
  const std::optional<int> status = program->waitFor(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
}

}  // namespace
