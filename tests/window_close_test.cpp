// The built program's window closed from outside under a private X server: by the close request
// a window manager sends for its close box, and by another client destroying the window
// (xdotool windowclose). During a rebuild the rebuild goes on to its end and the program ends
// with it; a stand-in "gbak" that sleeps makes each command last.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using namespace std::chrono_literals;

const std::string kTitle = "^Velmor-v01$";
const std::string kDone = "Rekonstrukcija je završena.";
const std::string kFailed = "Rekonstrukcija nije uspela - baza je ostavljena kakva je bila.";
const std::string kStopped = "Rekonstrukcija je prekinuta";
// Written to log.txt by every run of the upgrade.
const std::string kRunUnderWay = "Tform1.crtfnref.";

enum class Close { Request, Destroy };

class WindowClose : public ::testing::Test {
 protected:
  // An upgraded database, made once: the window's own run on a copy shows no box.
  static void SetUpTestSuite() {
    upgraded_ = std::make_unique<t::TempFolder>();
    t::createFixtureDatabase(upgraded_->file("knjig.fdb"));
    const t::ProcessResult upgrade = up::runUnattended(upgraded_->file("knjig.fdb"));
    ASSERT_EQ(upgrade.status, 0) << upgrade.err;
  }
  static void TearDownTestSuite() { upgraded_.reset(); }

  void SetUp() override {
    if (!x.available()) GTEST_SKIP() << "Xvfb and xdotool are needed";
  }

  // A fresh working folder with a copy of the upgraded database and the rebuild's tools, gbak
  // being a stand-in that sleeps before it runs gbak (or fails).
  void newFolder(bool gbakSucceeds) {
    folder.reset();
    folder = std::make_unique<t::TempFolder>();
    database = folder->file("knjig.fdb");
    std::filesystem::copy_file(upgraded_->file("knjig.fdb"), database);
    t::installRebuildTools();
    std::filesystem::remove("gbak");
    t::writeFile("gbak", std::string("#!/bin/sh\nsleep 2\n") +
                             (gbakSucceeds ? std::string("exec ") + t::kSystemGbak + " \"$@\"\n"
                                           : "exit 1\n"));
    ASSERT_EQ(::chmod("gbak", 0755), 0);
    t::writeSettings(database);
  }

  // The window as a user starts it: no argument, the database from connection.ini.
  std::unique_ptr<t::Child> start() {
    return std::make_unique<t::Child>(
        t::velmorExecutable(), std::vector<std::string>{},
        std::vector<std::string>{"DISPLAY=" + x.display(), "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
        "out.txt", "err.txt");
  }

  bool logHas(const std::string& text) const {
    return t::fileExists("log.txt") && t::readFile("log.txt").find(text) != std::string::npos;
  }

  void close(Close how, const std::string& window) {
    if (how == Close::Request) {
      ASSERT_TRUE(x.requestClose(window));
    } else {
      x.xdotool({"windowclose", window});
    }
  }

  t::XServer x;
  std::unique_ptr<t::TempFolder> folder;
  std::string database;
  static std::unique_ptr<t::TempFolder> upgraded_;
};

std::unique_ptr<t::TempFolder> WindowClose::upgraded_;

// Closed while the backup command runs, the rebuild runs all its commands to its end, and only
// then does the program end, with 0 only when the rebuild succeeded. Closed while the program is
// idle after a run that succeeded, it ends at once with 0, as when the user closes it.
TEST_F(WindowClose, TheProgramEndsOnceNoRunIsInProgress) {
  struct Case {
    const char* name;
    Close how;
    bool duringRebuild;
    bool gbakSucceeds;
    int status;
  };
  const Case cases[] = {
      {"close request during a rebuild that succeeds", Close::Request, true, true, 0},
      {"window destroyed during a rebuild that fails", Close::Destroy, true, false, 1},
      {"window destroyed while idle", Close::Destroy, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    newFolder(c.gbakSucceeds);
    auto program = start();
    std::string window;
    if (c.duringRebuild) {
      window = t::startRebuildInWindow(x, *program, "418");
      ASSERT_FALSE(window.empty()) << t::readFile("err.txt");
      ASSERT_TRUE(t::waitUntil(
          [&] {
            return logHas(">gbak -v -t ") && !t::processesIn(folder->path(), {"gbak"}).empty();
          },
          30s))
          << t::readFile("log.txt");
    } else {
      ASSERT_TRUE(t::waitUntil([&] { return !x.windows(kTitle).empty(); }, 30s));
      window = x.windows(kTitle).front();
      ASSERT_TRUE(t::waitForIdleRun(*program, kRunUnderWay));
    }

    close(c.how, window);
    if (c.duringRebuild) {
      if (c.how == Close::Request) {
        // Refused for now: the window stays while the command runs.
        const auto until = std::chrono::steady_clock::now() + 500ms;
        while (std::chrono::steady_clock::now() < until) {
          ASSERT_FALSE(x.windows(kTitle).empty()) << "the window closed during the rebuild";
        }
      }
      ASSERT_TRUE(program->running()) << "ended during the rebuild";
    }

    const std::optional<int> status = program->waitFor(c.duringRebuild ? 30s : 10s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, c.status) << t::readFile("err.txt");
    if (c.duringRebuild) {
      // The rebuild ran to its end, not cut off; nothing it started outlived the program.
      EXPECT_TRUE(logHas(">" + (c.gbakSucceeds ? kDone : kFailed))) << t::readFile("log.txt");
      EXPECT_FALSE(logHas(kStopped));
      EXPECT_TRUE(t::processesIn(folder->path(), {"gbak", "velmor-cmd"}).empty());
    }
  }
}

}  // namespace
