// The batch runner and the command interpreter velmor-cmd that runs "a.bat".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/fb.h"
#include "env/support.h"
#include "tests/support/child.h"
#include "tests/support/testing.h"

namespace {

namespace env = velmor::env;
namespace vt = velmor::testing;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// Runs, and is no zombie.
bool alive(const std::string& pidFile) {
  return vt::processRuns(static_cast<pid_t>(std::stol(vt::readFile(pidFile))));
}

// A command that starts a program of its own and waits; both write their process ids.
const char* const kSlowScript =
    "sleep 60 &\n"
    "echo $! > grandchild.pid\n"
    "echo $$ > child.pid\n"
    "sleep 60\n";

class Batch : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VELMOR_CMD", vt::commandInterpreterExecutable().c_str(), 1); }
  // An executable script in the working folder.
  void script(const std::string& name, const std::string& body) {
    vt::writeFile(name, "#!/bin/sh\n" + body);
    ::chmod(name.c_str(), 0755);
  }
  std::string W() const { return env::workingFolder(); }

  vt::TempFolder folder;
};

TEST_F(Batch, DeleteQuotedAndMissingFiles) {
  vt::writeFile("a.txt", "a");
  vt::writeFile("b c.txt", "b");
  vt::writeFile("keep.txt", "k");
  EXPECT_EQ(env::runbatch("del a.txt \"b c.txt\" missing.txt "), 0);
  EXPECT_FALSE(vt::fileExists("a.txt"));
  EXPECT_FALSE(vt::fileExists("b c.txt"));
  EXPECT_TRUE(vt::fileExists("keep.txt"));
  EXPECT_FALSE(vt::fileExists("a.bat"));
}

TEST_F(Batch, CopyReplacesDestination) {
  vt::writeFile("connection.ini", "lib\r\ndb\r\ndb\r\n");
  vt::writeFile("connection.rez", "older and longer content\r\n");
  EXPECT_EQ(env::runbatch("copy connection.ini connection.rez /y "), 0);
  EXPECT_EQ(vt::readFile("connection.rez"), "lib\r\ndb\r\ndb\r\n");
  EXPECT_EQ(vt::readFile("connection.ini"), "lib\r\ndb\r\ndb\r\n");

  EXPECT_NE(env::runbatch("copy missing.ini connection.rez /y"), 0);
  EXPECT_EQ(vt::readFile("connection.rez"), "lib\r\ndb\r\ndb\r\n");
  EXPECT_NE(env::runbatch("copy connection.rez connection.rez"), 0);
  EXPECT_EQ(vt::readFile("connection.rez"), "lib\r\ndb\r\ndb\r\n");
}

TEST_F(Batch, RenameAndMove) {
  std::filesystem::create_directories("sub dir");
  std::string db = W() + "/sub dir/x.fdb";
  vt::writeFile(db, "data");

  // A bare new name stays in the source's folder.
  EXPECT_EQ(env::runbatch("rename \"" + db + "\" x.fdbtmp"), 0);
  EXPECT_FALSE(vt::fileExists(db));
  EXPECT_EQ(vt::readFile(db + "tmp"), "data");

  // A full path as the new name.
  EXPECT_EQ(env::runbatch("ren \"" + db + "tmp\" \"" + db + "\""), 0);
  EXPECT_EQ(vt::readFile(db), "data");

  // rename never replaces an existing file.
  vt::writeFile("other.fdb", "other");
  EXPECT_NE(env::runbatch("rename other.fdb \"" + db + "\""), 0);
  EXPECT_EQ(vt::readFile(db), "data");
  EXPECT_EQ(vt::readFile("other.fdb"), "other");

  EXPECT_EQ(env::runbatch("move \"" + db + "\" moved.fdb"), 0);
  EXPECT_EQ(vt::readFile("moved.fdb"), "data");
  EXPECT_NE(env::runbatch("move nothing.fdb x.fdb"), 0);

  // move only renames: to another file system it fails, and writes nothing over the target,
  // which may share its data with another name.
  struct stat here {
  }, there{};
  if (::stat(".", &here) == 0 && ::stat("/dev/shm", &there) == 0 && here.st_dev != there.st_dev) {
    const std::string target = "/dev/shm/velmor-move-" + std::to_string(::getpid());
    vt::writeFile(target, "drugo");
    std::string errors;
    EXPECT_NE(env::runbatch("move moved.fdb \"" + target + "\"", {}, {}, &errors), 0);
    EXPECT_NE(errors.find("velmor-cmd: cannot move"), std::string::npos) << errors;
    EXPECT_EQ(vt::readFile(target), "drugo");
    EXPECT_EQ(vt::readFile("moved.fdb"), "data");
    std::filesystem::remove(target);
  }
}

TEST_F(Batch, HardLinkIsASecondNameOfTheFile) {
  vt::writeFile("x.fdb", "data");
  EXPECT_EQ(env::runbatch("mklink /H \"" + W() + "/x.fdbtmp\" \"" + W() + "/x.fdb\""), 0);
  struct stat first {
  }, second{};
  ASSERT_EQ(::stat("x.fdb", &first), 0);
  ASSERT_EQ(::stat("x.fdbtmp", &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_nlink, 2u);

  // Never over an existing file, and only the hard kind.
  vt::writeFile("other", "other");
  EXPECT_NE(env::runbatch("mklink /H other x.fdb"), 0);
  EXPECT_EQ(vt::readFile("other"), "other");
  EXPECT_NE(env::runbatch("mklink third x.fdb"), 0);
  EXPECT_FALSE(vt::fileExists("third"));
}

// A stop ends the running command and what it started at once, and starts nothing more; the
// window is answered while the command runs.
TEST_F(Batch, StopEndsTheCommandAndWhatItStarted) {
  script("slow", kSlowScript);
  script("marker", "touch started\n");
  std::thread stopper([] {
    vt::waitUntil([] { return vt::fileExists("child.pid"); }, 20s);
    velmor::db::requestStop();
  });
  int answers = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(env::runbatch("slow", {}, [&] { ++answers; }), velmor::db::Interrupted);
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_GT(answers, 0);
  EXPECT_FALSE(alive("child.pid"));
  EXPECT_FALSE(alive("grandchild.pid"));
  EXPECT_TRUE(vt::processesIn(W(), {"velmor-cmd"}).empty());
  EXPECT_FALSE(vt::fileExists("a.bat"));

  EXPECT_THROW(env::runbatch("marker"), velmor::db::Interrupted);
  EXPECT_FALSE(vt::fileExists("a.bat"));
  EXPECT_THROW(env::waitWhileAnswering(1000, {}), velmor::db::Interrupted);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(vt::fileExists("started"));
}

// The program that runs the batch file killed with kill -9: the interpreter and everything it
// started end with it.
TEST_F(Batch, NothingOutlivesAKilledProgram) {
  script("slow", kSlowScript);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    try {
      env::runbatch("slow");
    } catch (...) {
    }
    ::_exit(0);
  }
  ASSERT_TRUE(vt::waitUntil([] { return vt::fileExists("child.pid"); }, 20s));
  ::kill(program, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);
  EXPECT_TRUE(vt::waitUntil(
      [&] {
        return !alive("child.pid") && !alive("grandchild.pid") &&
               vt::processesIn(W(), {"velmor-cmd"}).empty();
      },
      5s));
}

// The interpreter started by a program that has already ended (its lifeline reads end of file
// before the interpreter looks at it) runs nothing: a program killed while starting it leaves
// nothing running behind.
TEST_F(Batch, InterpreterOfAnEndedProgramRunsNothing) {
  script("marker", "touch started\n");
  vt::writeFile("a.bat", "marker\r\n");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[1]);  // the program that would hold it is gone
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[0], 3);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "err.txt", O_WRONLY | O_CREAT, 0644);
  const pid_t pid = vt::spawnProcess(vt::commandInterpreterExecutable(), {"a.bat"},
                                     {"VELMOR_CMD_LIFELINE=3"}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
  EXPECT_NE(vt::readFile("err.txt").find("has ended"), std::string::npos);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(vt::fileExists("started"));
}

// A wait for the interpreter that fails (here: another hand reaped it after it was killed)
// still ends what it started, and the batch runner says the command did not end well.
TEST_F(Batch, FailedWaitEndsWhatTheCommandStarted) {
  script("slow", kSlowScript);
  const pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::signal(SIGCHLD, SIG_IGN);  // ended children are reaped by the system, never waited for
    int result = 0;
    try {
      result = env::runbatch("slow");
    } catch (...) {
      result = 99;
    }
    vt::writeFile("result.txt", std::to_string(result));
    ::_exit(0);
  }
  ASSERT_TRUE(vt::waitUntil([] { return vt::fileExists("child.pid"); }, 20s));
  for (pid_t interpreter : vt::processesIn(W(), {"velmor-cmd"})) ::kill(interpreter, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);
  EXPECT_EQ(vt::readFile("result.txt"), "-1");
  EXPECT_TRUE(vt::waitUntil([&] { return !alive("child.pid") && !alive("grandchild.pid"); }, 5s));
}

TEST_F(Batch, ProgramGetsWordsAsArgumentsWithoutShell) {
  script("tool",
         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
         "cp a.bat seen.bat\n"
         "exit 3\n");
  std::string command = "tool \"two words\" a&b |c >out.txt \"\" %PATH% $HOME;x";
  EXPECT_EQ(env::runbatch(command), 3);
  EXPECT_EQ(vt::readFile("args.txt"), "two words\na&b\n|c\n>out.txt\n\n%PATH%\n$HOME;x\n");
  EXPECT_FALSE(vt::fileExists("out.txt"));
  EXPECT_EQ(vt::readFile("seen.bat"), command + "\r\n");
  EXPECT_FALSE(vt::fileExists("a.bat"));
}

TEST_F(Batch, ExtraEnvironmentReachesProgramButNotTheBatchFile) {
  setenv("VELMOR_T_USER", "inherited", 1);
  setenv("VELMOR_T_SECRET", "to be replaced", 1);
  script("tool",
         "printf '%s|%s' \"$VELMOR_T_USER\" \"$VELMOR_T_SECRET\" > env.txt\n"
         "cp a.bat seen.bat\n");
  EXPECT_EQ(env::runbatch("tool", {{"VELMOR_T_SECRET", "pa ss"}}), 0);
  EXPECT_EQ(vt::readFile("env.txt"), "inherited|pa ss");
  EXPECT_EQ(vt::readFile("seen.bat"), "tool\r\n");
}

TEST_F(Batch, ExistingBatchFileOverwrittenThenRemoved) {
  vt::writeFile("a.bat", "del important.txt\r\nmuch longer text left by someone else\r\n");
  vt::writeFile("important.txt", "x");
  script("tool", "cp a.bat seen.bat\n");
  EXPECT_EQ(env::runbatch("tool"), 0);
  EXPECT_EQ(vt::readFile("seen.bat"), "tool\r\n");
  EXPECT_TRUE(vt::fileExists("important.txt"));
  EXPECT_FALSE(vt::fileExists("a.bat"));
}

TEST_F(Batch, StatusOfFailuresHandedBack) {
  script("true", "exit 5\n");  // the working folder is searched before PATH
  script("killed", "kill -KILL $$\n");
  EXPECT_EQ(env::runbatch("true"), 5);
  EXPECT_EQ(env::runbatch("false"), 1);  // from PATH
  EXPECT_NE(env::runbatch("killed"), 0);
  EXPECT_NE(env::runbatch("no-such-program-here /verysilent "), 0);
  EXPECT_FALSE(vt::fileExists("a.bat"));
}

TEST_F(Batch, InterpreterThatCannotStartRaisesAndLeavesBatchFile) {
  setenv("VELMOR_CMD", (W() + "/no-interpreter").c_str(), 1);
  EXPECT_THROW(env::runbatch("del x"), env::IoError);
  EXPECT_EQ(vt::readFile("a.bat"), "del x\r\n");
}

// Two Velmors in one folder: each interpreter runs the command its own runner wrote, whatever
// another program does to the name "a.bat" meanwhile, and a runner deletes only its own file.
TEST_F(Batch, InterpreterRunsTheFileItsRunnerWrote) {
  vt::writeFile("victim.txt", "ostaje");
  vt::writeFile("source.txt", "kopija");
  const std::string others = "del victim.txt\r\n";
  bool replaced = false;
  const int status = env::runbatch("copy source.txt copy.txt", {}, [&] {
    if (replaced) return;
    // Another program writes its own "a.bat" during the runner's pause.
    std::filesystem::remove("a.bat");
    vt::writeFile("a.bat", others);
    replaced = true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(replaced);
  EXPECT_EQ(vt::readFile("copy.txt"), "kopija");
  EXPECT_EQ(vt::readFile("victim.txt"), "ostaje");
  // The other program's file is its own to delete.
  EXPECT_EQ(vt::readFile("a.bat"), others);
}

// The reason given when the interpreter cannot be started is the failing call's own, not what
// errno held before it.
TEST_F(Batch, StartThatCannotBePreparedGivesItsOwnReason) {
  errno = ENOENT;
  try {
    env::runbatch("true", {}, {}, nullptr, env::BatchFiles{INT_MAX});
    FAIL() << "the start did not fail";
  } catch (const env::IoError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find(std::strerror(EBADF)), std::string::npos) << text;
    EXPECT_EQ(text.find(std::strerror(ENOENT)), std::string::npos) << text;
  }
}

// velmor-cmd on files of several lines.
TEST_F(Batch, InterpreterRunsEveryLineAndReturnsTheLastStatus) {
  struct Case {
    const char* lines;
    int status;
    const char* error;  // part of standard error
  };
  const Case cases[] = {
      {"true\r\n\r\nfalse\r\n", 1, ""},
      {"false\r\ntrue\r\n", 0, ""},
      {"false\r\n\r\n   \r\n", 1, ""},  // blank lines run nothing
      {"false\ntrue", 0, ""},           // no CR, no final line end
      {"copy nosuch.txt x.txt /y\r\n", 1, "nosuch.txt"},
      {"ren nosuch.txt y.txt\r\n", 1, "nosuch.txt"},
      {"copy only-one\r\n", 1, "copy"},
      {"no-such-program-here\r\n", 127, "no-such-program-here"},
  };
  for (const Case& c : cases) {
    vt::writeFile("lines.bat", c.lines);
    vt::ProcessResult result = vt::runProcess(vt::commandInterpreterExecutable(), {"lines.bat"});
    EXPECT_EQ(result.status, c.status) << c.lines;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << c.lines << result.err;
  }

  // Built-in names in any case, as the Windows interpreter takes them.
  vt::writeFile("gone.txt", "");
  vt::writeFile("lines.bat", "DEL gone.txt\r\n");
  EXPECT_EQ(vt::runProcess(vt::commandInterpreterExecutable(), {"lines.bat"}).status, 0);
  EXPECT_FALSE(vt::fileExists("gone.txt"));
}

// The interpreter started by hand (its own process group, as from a terminal), with the stop
// signals at their default action unless a shell line ignores some first. Returns its process.
pid_t startInterpreter(const std::string& batch, const std::string& ignored = "") {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  const std::string line = "trap '' " + ignored + "; exec \"$0\" \"$@\"";
  const pid_t pid =
      ignored.empty()
          ? vt::spawnProcess(vt::commandInterpreterExecutable(), {batch}, {}, nullptr, &attributes)
          : vt::spawnProcess("/bin/sh", {"-c", line, vt::commandInterpreterExecutable(), batch}, {},
                             nullptr, &attributes);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// A signal the caller set to be ignored (nohup: SIGHUP; a script's background job: SIGINT)
// ends neither the interpreter nor what it runs, which inherits it ignored; the run goes on to
// its end.
TEST_F(Batch, SignalsIgnoredAtStartStayIgnored) {
  const struct {
    const char* ignored;
    int number;
  } cases[] = {{"HUP", SIGHUP}, {"INT", SIGINT}, {"INT QUIT", SIGQUIT}};
  script("probe",
         "grep SigIgn /proc/$$/status > ignored.txt\n"
         "echo $$ > child.pid\n"
         "for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.1; done\n"
         "touch done\n");
  vt::writeFile("t.bat", "probe\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ignored);
    for (const char* file : {"ignored.txt", "child.pid", "done"}) std::filesystem::remove(file);
    const pid_t pid = startInterpreter("t.bat", c.ignored);
    ASSERT_TRUE(vt::waitUntil([] { return vt::fileExists("child.pid"); }, 20s));
    const pid_t child = std::stoi(vt::readFile("child.pid"));
    for (int i = 0; i < 5; ++i) {
      ::kill(pid, c.number);
      ::kill(child, c.number);
      std::this_thread::sleep_for(50ms);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(vt::fileExists("done"));
    const std::string line = vt::readFile("ignored.txt");
    const unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    EXPECT_NE(mask & (1ULL << (c.number - 1)), 0u) << line;
  }
}

// Past its grace the interpreter kills what it runs but not itself: it reaps its program and
// ends by the signal it was asked by, leaving nothing for another process to reap.
TEST_F(Batch, KillPastTheGraceSparesTheInterpreter) {
  script("deaf",
         "trap '' TERM\n"
         "sleep 60 &\n"
         "echo $! > grandchild.pid\n"
         "echo $$ > child.pid\n"
         "while :; do sleep 0.05; done\n");
  vt::writeFile("t.bat", "deaf\r\n");
  const pid_t pid = startInterpreter("t.bat");
  ASSERT_TRUE(vt::waitUntil([] { return vt::fileExists("child.pid"); }, 20s));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  const std::string child = vt::readFile("child.pid");
  EXPECT_FALSE(std::filesystem::exists("/proc/" + child.substr(0, child.find('\n'))))
      << "the program was left for another process to reap";
  EXPECT_TRUE(vt::waitUntil([] { return !alive("grandchild.pid"); }, 5s));
}

// A request that comes in the program's first moments (gbak does not hear one then) is passed
// on only once it has run long enough to hear it.
TEST_F(Batch, RequestInTheFirstMomentsIsPassedOnOnceTheProgramCanHear) {
  script("listener",
         "trap 'date +%s%N > asked.txt; exit 143' TERM\n"
         "date +%s%N > started.txt\n"
         "while :; do sleep 0.01; done\n");
  vt::writeFile("t.bat", "listener\r\n");
  const pid_t pid = startInterpreter("t.bat");
  ASSERT_TRUE(vt::waitUntil([] { return vt::fileExists("started.txt"); }, 20s));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  ASSERT_TRUE(vt::fileExists("asked.txt"));
  const long long waited =
      (std::stoll(vt::readFile("asked.txt")) - std::stoll(vt::readFile("started.txt"))) / 1000000;
  // The program's own start came a little before its first line.
  EXPECT_GE(waited, 400) << "asked " << waited << " ms after its start";
}

}  // namespace
