// How the program ends what it started, and how it ends itself: the programs a rebuild starts
// (gbak runs the database engine, whose locks every program of the machine shares) are asked to
// end before they are killed, whoever ends them; a second stop ends the program at once, also
// while the engine does not answer; a hang-up, or a display that goes away, is a stop; and the
// batch file is its owner's alone.
//
// gbak is stood in for by a script in the working folder that records every signal it can
// catch. Processes that run the engine are killed here only in this test process's own lock
// folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/stop.h"
#include "app/upgrade.h"
#include "env/support.h"
#include "tests/support/child.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using namespace std::chrono_literals;

const std::string kFailed = "Rekonstrukcija nije uspela - baza je ostavljena kakva je bila.";

// Runs, and is no zombie.
bool alive(pid_t pid) { return t::processRuns(pid); }

class Ending : public ::testing::Test {
 protected:
  // The rebuild's driver is not beside the interpreter: it is told where it is.
  void SetUp() override { setenv("VELMOR_CMD", t::commandInterpreterExecutable().c_str(), 1); }
  // A stand-in that does not end when asked outlives a failed case: it goes with the test.
  void TearDown() override {
    if (standInStarted() && alive(standIn())) ::kill(standIn(), SIGKILL);
  }
  std::string W() const { return folder.path(); }
  std::string database() const { return folder.file("knjig.fdb"); }

  // gbak's stand-in: writes its process id once it catches signals, records each one it gets,
  // and ends on SIGTERM only when endsWhenAsked (otherwise only a kill ends it).
  void standInGbak(bool endsWhenAsked) {
    std::filesystem::remove("gbak");
    t::writeFile("gbak", std::string("#!/bin/sh\n") + "trap 'echo TERM >> signals.txt" +
                             (endsWhenAsked ? "; exit 143" : "") +
                             "' TERM\n"
                             "trap 'echo INT >> signals.txt' INT\n"
                             "trap 'echo HUP >> signals.txt' HUP\n"
                             "echo $$ > standin.pid\n"
                             "while :; do sleep 0.05; done\n");
    ::chmod("gbak", 0755);
  }

  // A database with the application's tables, named by connection.ini, and the client library
  // (or the given stand-in for it) in the working folder.
  void prepare(const std::string& library = t::kSystemClientLibrary) {
    t::createFixtureDatabase(database());
    t::writeSettings(database());
    std::filesystem::remove("libfbclient.so");
    std::filesystem::create_symlink(library, "libfbclient.so");
    rowsBefore_ = rowCount();
  }

  // The built program in a real window on x, its rebuild started and gbak's stand-in running,
  // on an upgraded database with the client library (or the given stand-in) in the folder.
  std::unique_ptr<t::Child> rebuildInWindow(const t::XServer& x, const std::string& library) {
    std::filesystem::remove(database());
    prepare(library);
    if (up::runUnattended(database()).status != 0) {
      ADD_FAILURE() << "the upgrade before the rebuild failed";
      return nullptr;
    }
    rowsBefore_ = rowCount();
    standInGbak(true);
    auto program = std::make_unique<t::Child>(
        t::velmorExecutable(), std::vector<std::string>{},
        std::vector<std::string>{"DISPLAY=" + x.display(), "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
        "out.txt", "err.txt");
    if (t::startRebuildInWindow(x, *program, "418").empty() ||
        !t::waitUntil([&] { return standInStarted(); }, 60s)) {
      ADD_FAILURE() << "the rebuild did not start in the window: " << t::readFile("err.txt");
      return nullptr;
    }
    return program;
  }

  std::string rowCount() const {
    return t::value(database(), "SELECT COUNT(*) FROM RDB$RELATIONS");
  }

  pid_t standIn() const { return std::stoi(t::readFile("standin.pid")); }
  bool standInStarted() const { return t::fileExists("standin.pid"); }
  std::string signalsCaught() const {
    return t::fileExists("signals.txt") ? t::readFile("signals.txt") : "";
  }

  // The stand-in was asked first: SIGTERM is the first signal it caught, and it was not killed
  // with it. When it does not end when asked, it is killed after a grace all the same.
  void expectAskedThenEnded() {
    ASSERT_TRUE(t::waitUntil([&] { return !signalsCaught().empty(); }, 20s))
        << "gbak was never asked to end";
    const bool aliveWhenAsked = alive(standIn());
    EXPECT_EQ(signalsCaught().substr(0, 5), "TERM\n");
    EXPECT_TRUE(t::waitUntil([&] { return !alive(standIn()); }, 30s)) << "gbak outlived the stop";
    EXPECT_TRUE(t::waitUntil([&] { return t::processesIn(W(), {"velmor-cmd"}).empty(); }, 10s));
    if (!endsWhenAsked_) {
      EXPECT_TRUE(aliveWhenAsked) << "gbak was killed with the request";
    }
  }

  // The database as it was before the rebuild: online, every row there, no record left. A
  // program that could not clean up (it was killed, or ended at once) leaves the working
  // folder's files to the folder's next rebuild.
  void expectDatabaseAsBefore(bool cleanedUp = true) {
    EXPECT_EQ(t::value(database(), "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), "0");
    EXPECT_EQ(rowCount(), rowsBefore_);
    std::vector<std::string> files = {database() + ".rekonstrukcija", database() + "new",
                                      database() + "tmp"};
    if (cleanedUp) {
      files.push_back(folder.file("backups.fbknew"));
      files.push_back(folder.file("a.bat"));
    }
    for (const std::string& file : files) EXPECT_FALSE(t::fileExists(file)) << file;
  }

  // What the next start of the program does with what a rebuild cut off left.
  void settleAsTheNextStart() {
    t::RecordingWindow window;
    velmor::Upgrade(window, database()).resolveRebuildLeftovers();
  }

  t::TempFolder folder;
  std::string rowsBefore_;
  bool endsWhenAsked_ = true;
};

// Whoever ends gbak asks it first: a stop of the program, a kill -9 of the program (the
// interpreter's lifeline breaks), a signal to the interpreter itself, and the program for an
// interpreter killed under it. A gbak that does not end when asked is killed after the grace.
// When the interpreter ended by a signal, the rebuild says so, never as gbak's own status, and
// its undo brings the database back online at once.
TEST_F(Ending, GbakIsAskedBeforeItIsKilled) {
  enum class Way { Stop, KillOfTheProgram, SignalToTheInterpreter, KillOfTheInterpreter };
  struct Case {
    const char* name;
    Way way;
    bool endsWhenAsked;
  };
  const Case cases[] = {
      {"a stop", Way::Stop, true},
      {"a stop, gbak not answering", Way::Stop, false},
      {"kill -9 of the program", Way::KillOfTheProgram, true},
      {"kill -9 of the program, gbak not answering", Way::KillOfTheProgram, false},
      {"SIGTERM to the interpreter", Way::SignalToTheInterpreter, true},
      {"SIGTERM to the interpreter, gbak not answering", Way::SignalToTheInterpreter, false},
      {"kill -9 of the interpreter", Way::KillOfTheInterpreter, true},
      {"kill -9 of the interpreter, gbak not answering", Way::KillOfTheInterpreter, false},
  };
  prepare();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    endsWhenAsked_ = c.endsWhenAsked;
    standInGbak(c.endsWhenAsked);
    for (const char* file : {"standin.pid", "signals.txt"}) std::filesystem::remove(file);
    t::Child driver(t::rebuildDriverExecutable(), {database()}, {}, "driver.out", "driver.err");
    ASSERT_TRUE(t::waitUntil([&] { return standInStarted(); }, 60s)) << t::readFile("driver.err");

    std::optional<int> status;
    if (c.way == Way::Stop) {
      driver.signal(SIGTERM);
    } else if (c.way == Way::KillOfTheProgram) {
      driver.signal(SIGKILL);
    } else {
      const int number = c.way == Way::SignalToTheInterpreter ? SIGTERM : SIGKILL;
      for (pid_t interpreter : t::processesIn(W(), {"velmor-cmd"})) ::kill(interpreter, number);
    }
    expectAskedThenEnded();
    status = driver.waitFor(30s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";

    if (c.way == Way::Stop) {
      EXPECT_EQ(*status, 128 + SIGTERM);
      EXPECT_EQ(t::readFile("driver.err"), up::kRebuildStopLine + "\n");
    } else if (c.way == Way::KillOfTheProgram) {
      EXPECT_EQ(*status, 128 + SIGKILL);
      settleAsTheNextStart();
    } else {
      // The backup ended without a backup: the rebuild fails and undoes what it made.
      EXPECT_EQ(*status, 1);
      const std::string output = t::readFile("driver.out");
      const auto out = up::outputLines(output);
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out.back(), kFailed);
      const int number = c.way == Way::SignalToTheInterpreter ? SIGTERM : SIGKILL;
      EXPECT_NE(
          output.find("Program velmor-cmd je završen signalom " + std::to_string(number) + " ("),
          std::string::npos)
          << output;
      EXPECT_EQ(output.find("gbak je završio sa kodom"), std::string::npos) << output;
    }
    expectDatabaseAsBefore(c.way != Way::KillOfTheProgram);
  }
}

// The first stop's clean-up waits on the engine, which does not answer (as when a process died
// holding the engine's lock): a second SIGINT or SIGTERM ends the program at once and says what
// is left; a hang-up meanwhile (the terminal going away) does not. The next start finishes it.
TEST_F(Ending, SecondStopEndsTheProgramWhileTheEngineDoesNotAnswer) {
  for (const int second : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(second == SIGTERM ? "second SIGTERM" : "second SIGINT");
    for (const char* file : {"standin.pid", "signals.txt", "attach.blocks", "attach.blocked"})
      std::filesystem::remove(file);
    std::filesystem::remove(database());
    prepare(VELMOR_CLIENT_SHIM);
    standInGbak(true);
    t::Child driver(t::rebuildDriverExecutable(), {database()}, {}, "driver.out", "driver.err");
    ASSERT_TRUE(t::waitUntil([&] { return standInStarted(); }, 60s)) << t::readFile("driver.err");

    // From now on no attach returns: the clean-up's, to bring the database back online, waits.
    t::writeFile("attach.blocks", "");
    driver.signal(SIGTERM);
    ASSERT_TRUE(t::waitUntil([] { return t::fileExists("attach.blocked"); }, 30s))
        << t::readFile("driver.out") << t::readFile("driver.err");
    expectAskedThenEnded();
    driver.signal(SIGHUP);
    EXPECT_FALSE(driver.waitFor(1s).has_value()) << "a hang-up cut the stop's clean-up off";

    driver.signal(second);
    const std::optional<int> status = driver.waitFor(10s);
    ASSERT_TRUE(status.has_value()) << "a second stop did not end the program";
    EXPECT_EQ(*status, 128 + second);
    // Cut off while it brings the database back online: whether that was done is not known.
    EXPECT_EQ(t::readFile("driver.err"),
              velmor::stop::leftByRebuild(database(), database() + ".rekonstrukcija",
                                          velmor::stop::ShutDown::Maybe) +
                  "\n");
    EXPECT_NE(t::readFile("driver.err").find("sledeće pokretanje Velmora"), std::string::npos);

    // What the record says is finished by the next start, with an engine that answers.
    std::filesystem::remove("attach.blocks");
    settleAsTheNextStart();
    expectDatabaseAsBefore(false);
  }
}

// A display that goes away during a rebuild is the first stop: a SIGTERM while its clean-up
// waits (here on an engine that does not answer) is the second, and ends the program at once
// with the second stop's line; a hang-up meanwhile (the session ending) is not.
TEST_F(Ending, SigtermAfterALostDisplayEndsTheProgramAtOnce) {
  for (const bool hangUpFirst : {false, true}) {
    SCOPED_TRACE(hangUpFirst ? "a hang-up, then SIGTERM" : "SIGTERM");
    t::XServer x;
    if (!x.available()) GTEST_SKIP() << "Xvfb and xdotool are needed";
    for (const char* file :
         {"standin.pid", "signals.txt", "log.txt", "attach.blocks", "attach.blocked"}) {
      std::filesystem::remove(file);
    }
    const std::unique_ptr<t::Child> running = rebuildInWindow(x, VELMOR_CLIENT_SHIM);
    ASSERT_NE(running, nullptr);
    t::Child& program = *running;

    // From now on no attach returns: the clean-up's, to bring the database back online, waits.
    t::writeFile("attach.blocks", "");
    x.stop();
    ASSERT_TRUE(t::waitUntil([] { return t::fileExists("attach.blocked"); }, 30s))
        << t::readFile("err.txt");
    expectAskedThenEnded();
    if (hangUpFirst) {
      program.signal(SIGHUP);
      EXPECT_FALSE(program.waitFor(1s).has_value()) << "a hang-up cut the stop's clean-up off";
    }
    program.signal(SIGTERM);
    const std::optional<int> status = program.waitFor(10s);
    ASSERT_TRUE(status.has_value()) << "a SIGTERM after the lost display did not end the program";
    EXPECT_EQ(*status, 128 + SIGTERM);
    const std::string line = velmor::stop::leftByRebuild(database(), database() + ".rekonstrukcija",
                                                         velmor::stop::ShutDown::Maybe);
    EXPECT_TRUE(t::readFile("err.txt").ends_with(line + "\n")) << t::readFile("err.txt");

    std::filesystem::remove("attach.blocks");
    settleAsTheNextStart();
    expectDatabaseAsBefore(false);
  }
}

// The batch file holds a command to run: only its owner may read or write it, whatever the
// umask, so that nobody else can change the command before it runs.
TEST_F(Ending, BatchFileIsItsOwnersAloneUnderAnyUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{022}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    const mode_t before = ::umask(mask);
    mode_t seen = 0;
    velmor::env::runbatch("del nothing", {}, [&] {
      struct stat info {};
      if (seen == 0 && ::stat(velmor::env::kBatchFile, &info) == 0) seen = info.st_mode & 07777;
    });
    ::umask(before);
    EXPECT_EQ(seen, mode_t{0600});
  }
}

// Without a screen, a hang-up during a run is a stop: the run ends before its next statement,
// says so, and ends the program with 129; the next start completes the upgrade.
TEST_F(Ending, HangUpStopsAnUnattendedRun) {
  t::createFixtureDatabase(database());
  t::writeSettings(database());
  t::Child program(t::velmorExecutable(), {database()},
                   {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"}, "out.txt",
                   "err.txt");
  ASSERT_TRUE(t::waitUntil(
      [] {
        return t::fileExists("log.txt") &&
               t::readFile("log.txt").find("con_lib") != std::string::npos;
      },
      60s));
  program.signal(SIGHUP);
  EXPECT_EQ(program.waitFor(30s), std::optional<int>(128 + SIGHUP)) << t::readFile("err.txt");
  EXPECT_EQ(t::occurrences(t::readFile("err.txt"), up::kRunStopLine), 1u) << t::readFile("err.txt");

  ASSERT_EQ(up::runUnattended(database()).status, 0);
  ASSERT_EQ(up::runUnattended(database()).status, 0);
  up::expectUpgradedSchema(database());
}

// With a screen, a rebuild ends on a hang-up, and when its display goes away, as on a stop: gbak
// is asked to end, the database is left as it was, online, and the program ends with 129.
TEST_F(Ending, HangUpAndLostDisplayEndARebuildAsAStop) {
  enum class End { HangUp, DisplayGone };
  for (const End end : {End::HangUp, End::DisplayGone}) {
    SCOPED_TRACE(end == End::HangUp ? "SIGHUP" : "the display went away");
    t::XServer x;
    if (!x.available()) GTEST_SKIP() << "Xvfb and xdotool are needed";
    for (const char* file : {"standin.pid", "signals.txt", "log.txt"})
      std::filesystem::remove(file);
    const std::unique_ptr<t::Child> running = rebuildInWindow(x, t::kSystemClientLibrary);
    ASSERT_NE(running, nullptr);
    t::Child& program = *running;

    if (end == End::HangUp) {
      program.signal(SIGHUP);
    } else {
      x.stop();
    }
    expectAskedThenEnded();
    EXPECT_EQ(program.waitFor(30s), std::optional<int>(128 + SIGHUP)) << t::readFile("err.txt");
    EXPECT_NE(t::readFile("err.txt").find(up::kRebuildStopLine + "\n"), std::string::npos)
        << t::readFile("err.txt");
    expectDatabaseAsBefore();
  }
}

// Unattended under nohup (SIGHUP ignored) or as a script's background job (SIGINT and SIGQUIT
// ignored): those signals, however often they come, end nothing; the run goes on to its end.
TEST_F(Ending, SignalsIgnoredAtStartStayIgnored) {
  const struct {
    const char* ignored;
    int number;
  } cases[] = {{"HUP", SIGHUP}, {"INT QUIT", SIGINT}, {"INT QUIT", SIGQUIT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ignored) + ", signal " + std::to_string(c.number));
    for (const char* file : {"log.txt", "out.txt", "err.txt"}) std::filesystem::remove(file);
    std::filesystem::remove(database());
    t::createFixtureDatabase(database());
    t::writeSettings(database());
    t::Child program("/bin/sh",
                     {"-c", std::string("trap '' ") + c.ignored + "; exec \"$0\" \"$@\"",
                      t::velmorExecutable(), database()},
                     {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"}, "out.txt",
                     "err.txt");
    // Signalled from the moment the shell has handed over to the program.
    ASSERT_TRUE(t::waitUntil(
        [&] {
          std::error_code error;
          return std::filesystem::read_symlink("/proc/" + std::to_string(program.pid()) + "/exe",
                                               error) == t::velmorExecutable();
        },
        20s));
    std::optional<int> status;
    for (int i = 0; i < 2400 && !status; ++i) {
      program.signal(c.number);
      status = program.waitFor(50ms);
    }
    ASSERT_TRUE(status.has_value()) << "the run did not end";
    EXPECT_EQ(*status, 0) << t::readFile("err.txt");
    EXPECT_EQ(t::readFile("err.txt").find(up::kRunStopLine), std::string::npos);
    up::expectUpgradedSchema(database());
  }
}

// Standard output or standard error closed by its reader (`velmor PATH | head -3`): the run goes
// on to its end, its log file whole, and ends with the run's own status.
TEST_F(Ending, ClosedOutputEndsNothing) {
  const struct {
    const char* name;
    bool output, error;
  } cases[] = {
      {"standard output", true, false}, {"standard error", false, true}, {"both", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A first run: it makes the settings file, and writes all the lines a first run writes.
    for (const char* file :
         {"log.txt", "out.txt", "err.txt", "connection.ini", "connection.rad", "connection.demo"}) {
      std::filesystem::remove(file);
    }
    std::filesystem::remove(database());
    t::createFixtureDatabase(database());
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (c.output) posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    if (c.error) posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    if (!c.output) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "out.txt",
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (!c.error) {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "err.txt",
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const pid_t pid =
        t::spawnProcess(t::velmorExecutable(), {database()},
                        {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    ::close(ends[0]);  // nobody reads: the first write meets a broken pipe
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "");
    up::expectUpgradedSchema(database());
    // The run wrote its whole log: as many lines as a first run writes.
    const std::string expected = t::readFile(
        (std::filesystem::path(VELMOR_FIXTURE_SQL).parent_path() / "first-run-log.txt").string());
    EXPECT_EQ(t::occurrences(t::readFile("log.txt"), "\r\n"), t::occurrences(expected, "\r\n"));
  }
}

}  // namespace
