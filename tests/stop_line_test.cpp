// The line a second stop writes when it ends the program at once is true at every step: the
// second stop is made to come at a chosen step of the rebuild, of its undoing and of a start's
// settling (tests/fixtures/kill_at.cpp stops the program just before one of its record calls,
// or the interpreter just after one of its renames or links), and the line is compared with
// what the disk holds once the program has ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/rebuild_texts.h"
#include "app/stop.h"
#include "env/support.h"
#include "tests/support/child.h"
#include "tests/support/offscreen.h"
#include "tests/support/testing.h"

namespace {

namespace t = velmor::testing;
namespace stop = velmor::stop;
using namespace std::chrono_literals;

// Where the second stop comes, in the shim's terms (tests/fixtures/kill_at.cpp).
std::vector<std::string> stopsBefore(const std::string& eventStart, int occurrence) {
  return {"VELMOR_KILL_MATCH=" + eventStart, "VELMOR_KILL_AT=" + std::to_string(occurrence),
          "VELMOR_KILL_WITH=stops"};
}
std::vector<std::string> interpreterStopsAfter(const std::string& call, int stops) {
  return {"VELMOR_CMD_STOP_AFTER=" + call, "VELMOR_CMD_STOPS=" + std::to_string(stops)};
}
std::vector<std::string> both(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the database's path and names hold.
enum class At { Original, Restored };
struct Disk {
  At at;
  bool record;
  bool second;   // the original's second name
  bool restore;  // the restore's side file
  std::string shutdownMode;
  bool operator==(const Disk&) const = default;
};

std::string describe(const Disk& disk) {
  return std::string(disk.at == At::Original ? "the original" : "the restored file") +
         " at the path, record " + (disk.record ? "yes" : "no") + ", second name " +
         (disk.second ? "yes" : "no") + ", restore's side file " + (disk.restore ? "yes" : "no") +
         ", shutdown mode " + disk.shutdownMode;
}

class StopLine : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMOR_CMD", t::commandInterpreterExecutable().c_str(), 1);
    unsetenv("VELMOR_ACCESS_CODE");
    unsetenv("ISC_PASSWORD");
  }

  // A fresh working folder with the tools and a small database.
  void newFolder() {
    folder_.reset();
    folder_.emplace();
    velmor::env::resetLibCacheForTests();
    t::installRebuildTools();
    // Resolved, so that the interpreter's paths are the ones given here.
    W_ = std::filesystem::canonical(folder_->path()).string();
    D_ = W_ + "/knjig.fdb";
    R_ = D_ + ".rekonstrukcija";
    t::createEmptyDatabase(D_);
    t::exec(D_, "CREATE TABLE UZORAK (ID INTEGER NOT NULL PRIMARY KEY, NAZIV VARCHAR(40))");
    t::exec(D_, "INSERT INTO UZORAK VALUES (1, 'Čačak')");
    t::writeSettings(D_);
    original_ = t::fileInode(D_);
  }

  // The program with the shim, stopped as how says; its exit status (nothing when it did not
  // end), its standard error in err_.
  std::optional<int> runWithShim(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& how) {
    std::vector<std::string> environment = {
        std::string("LD_PRELOAD=") + VELMOR_KILL_AT_LIBRARY,
        "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"};
    environment.insert(environment.end(), how.begin(), how.end());
    t::Child child(program, args, environment, "program.out", "program.err");
    const std::optional<int> status = child.waitFor(120s);
    err_ = t::readFile("program.err");
    return status;
  }

  Disk disk() const {
    const bool second = t::fileExists(D_ + "tmp");
    return {t::fileInode(D_) == original_ ? At::Original : At::Restored, t::fileExists(R_), second,
            t::fileExists(D_ + "new"), t::value(D_, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE")};
  }

  // Ended at once by a second stop (SIGINT or SIGTERM, whichever came second), with its line
  // as the last of standard error.
  void expectEndedAtOnceWith(const std::optional<int>& status, const std::string& line) {
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(*status == 128 + SIGINT || *status == 128 + SIGTERM) << "status " << *status << "\n"
                                                                     << err_;
    EXPECT_TRUE(err_.ends_with(line + "\n")) << "standard error:\n"
                                             << err_ << "\nexpected:\n"
                                             << line;
  }

  std::optional<t::TempFolder> folder_;
  std::string W_, D_, R_;
  ino_t original_ = 0;
  std::string err_;
};

// Each step of the rebuild (and of its undoing after a first stop): the line names what the
// disk holds.
TEST_F(StopLine, SaysWhatEachStepOfTheRebuildLeaves) {
  struct Step {
    const char* name;
    std::function<std::vector<std::string>()> how;
    Disk disk;
    std::function<std::string()> line;
  };
  const auto record = [this] { return "rename " + R_ + "."; };  // a record's step on the disk
  const auto recordGoes = [this] { return "unlink " + R_ + "\n"; };
  const auto move = [this] { return "rename " + D_ + "new " + D_; };
  const auto keepBackup = [this] {
    return "rename " + W_ + "/backups.fbknew " + W_ + "/backups.fbk";
  };
  const Step steps[] = {
      {"before the record is made",
       [&] { return stopsBefore("open " + W_ + "/(unnamed)", 1); },
       {At::Original, false, false, false, "0"},
       [] { return stop::leftByRebuildBeforeChange(); }},
      {"the database shut down, before the backup",
       [&] { return stopsBefore(record(), 1); },
       {At::Original, true, false, false, "2"},
       [&] { return stop::leftByRebuild(D_, R_, stop::ShutDown::Yes); }},
      {"a first stop after the backup was kept, then the second at once",
       [&] { return interpreterStopsAfter(keepBackup(), 2); },
       {At::Original, true, false, false, "2"},
       [&] { return stop::leftByRebuild(D_, R_, stop::ShutDown::Yes); }},
      {"a first stop after the backup was kept, undone but for the record",
       [&] { return both(interpreterStopsAfter(keepBackup(), 1), stopsBefore(recordGoes(), 1)); },
       {At::Original, true, false, false, "0"},
       [&] { return stop::leftByRebuild(D_, R_, stop::ShutDown::No); }},
      {"restored and checked, before the swap",
       [&] { return stopsBefore(record(), 4); },
       {At::Original, true, false, true, "2"},
       [&] { return stop::leftByRebuild(D_, R_, stop::ShutDown::Yes); }},
      {"the original's second name made",
       [&] { return interpreterStopsAfter("link " + D_ + " " + D_ + "tmp", 2); },
       {At::Original, true, true, true, "2"},
       [&] { return stop::leftByRebuild(D_, R_, stop::ShutDown::Yes); }},
      {"the restored file moved to the path, not yet seen there",
       [&] { return interpreterStopsAfter(move(), 2); },
       {At::Restored, true, true, false, "0"},
       [&] { return stop::leftByRebuildSwapping(D_, D_ + "tmp", R_); }},
      {"a first stop during the move, which had swapped: finished but for the record",
       [&] { return both(interpreterStopsAfter(move(), 1), stopsBefore(recordGoes(), 1)); },
       {At::Restored, true, false, false, "0"},
       [&] { return stop::leftByRebuildAfterSwap(D_, D_ + "tmp"); }},
      {"the second name removed, before the record goes",
       [&] { return stopsBefore(recordGoes(), 1); },
       {At::Restored, true, false, false, "0"},
       [&] { return stop::leftByRebuildAfterSwap(D_, D_ + "tmp"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    newFolder();
    const std::optional<int> status = runWithShim(t::rebuildDriverExecutable(), {D_}, step.how());
    expectEndedAtOnceWith(status, step.line());
    const Disk found = disk();
    EXPECT_EQ(found, step.disk) << describe(found);
  }
}

// A start (a rebuild's, or a run's) settling what a killed rebuild left: the line says that it
// was settling it, never that the database was not changed or that a run was under way.
TEST_F(StopLine, SaysWhatAStartsSettlingLeaves) {
  struct Start {
    const char* name;
    std::function<std::string()> program;
  };
  const Start starts[] = {
      {"a rebuild", [] { return t::rebuildDriverExecutable(); }},
      {"a run", [] { return t::velmorExecutable(); }},
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    newFolder();
    // Killed once the restore had ended, before the record said so: the record, the restored
    // side file and the database in the rebuild's shutdown are left.
    const t::ProcessResult killed =
        t::runProcess(t::rebuildDriverExecutable(), {D_},
                      {std::string("LD_PRELOAD=") + VELMOR_KILL_AT_LIBRARY,
                       "VELMOR_KILL_MATCH=rename " + R_ + ".", "VELMOR_KILL_AT=3"});
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
    ASSERT_EQ(disk(), (Disk{At::Original, true, false, true, "2"})) << describe(disk());

    // Stopped twice once the settling has removed the side file and brought the database
    // online, just before the record goes.
    const std::optional<int> status =
        runWithShim(start.program(), {D_}, stopsBefore("unlink " + R_ + "\n", 1));
    expectEndedAtOnceWith(status, stop::leftBySettling(D_, R_, false));
    const Disk found = disk();
    EXPECT_EQ(found, (Disk{At::Original, true, false, false, "0"})) << describe(found);
  }
}

// After the window's rebuild whose undoing could not remove the restore's side file, the line
// names what is left instead of saying that nothing is.
TEST_F(StopLine, SaysWhatAnUnfinishedUndoLeftAfterTheRebuild) {
  GTEST_FLAG_SET(death_test_style, "fast");
  t::application();
  newFolder();
  // The backup is gbak's; the restore fails, leaving a folder at the side file's name, which
  // the undoing cannot remove.
  std::filesystem::remove("gbak");
  t::writeFile("gbak", std::string("#!/bin/sh\nfor last; do :; done\ncase \" $* \" in\n") +
                           "  *\" -c \"*) mkdir \"$last\"; exit 1 ;;\nesac\nexec " +
                           t::kSystemGbak + " \"$@\"\n");
  ASSERT_EQ(::chmod("gbak", 0755), 0);

  TForm1 form({}, TForm1::Mode::Screen);  // never shown: no run of its own
  form.Edit1->setText(QStringLiteral("418"));
  form.Button2Click();
  ASSERT_TRUE(std::filesystem::is_directory(D_ + "new"));
  ASSERT_TRUE(t::fileExists(R_));

  const std::string side = velmor::rebuild_texts::shown(D_ + "new");
  const std::string line = stop::leftByUnfinishedUndo(
      D_, R_, false, {side + " " + velmor::rebuild_texts::cannotDelete(std::strerror(EISDIR))},
      {side});
  // The program ended at once now, by a second stop.
  EXPECT_EXIT(
      {
        stop::takeSignals({});
        ::kill(::getpid(), SIGINT);
        ::kill(::getpid(), SIGTERM);
        for (;;) ::pause();
      },
      ::testing::ExitedWithCode(128 + SIGTERM),
      ::testing::Matcher<const std::string&>(line + "\n"));
}

}  // namespace
