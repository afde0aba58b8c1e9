// The built program's window closed from outside under a private X server: by the close request
// a window manager sends for its close box, and by another client destroying the window
// (xdotool windowclose). During a rebuild the rebuild goes on to its end and the program ends
// with it; a stand-in "gbak" that sleeps makes each command last.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// A function of a library loaded at run time, by its declared type (only named, never linked).
template <typename Function>
Function symbol(void* library, const char* name) {
  return reinterpret_cast<Function>(::dlsym(library, name));
}

// Sends window the close request (WM_DELETE_WINDOW) that a window manager sends when its close
// box is clicked; xdotool has no command for it. The X client library is loaded here at run
// time, so that the tests link no X library.
bool requestClose(const std::string& display, const std::string& window) {
  void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  const auto connect = symbol<decltype(&xcb_connect)>(library, "xcb_connect");
  const auto hasError =
      symbol<decltype(&xcb_connection_has_error)>(library, "xcb_connection_has_error");
  const auto internAtom = symbol<decltype(&xcb_intern_atom)>(library, "xcb_intern_atom");
  const auto internAtomReply =
      symbol<decltype(&xcb_intern_atom_reply)>(library, "xcb_intern_atom_reply");
  const auto sendEvent =
      symbol<decltype(&xcb_send_event_checked)>(library, "xcb_send_event_checked");
  const auto requestCheck = symbol<decltype(&xcb_request_check)>(library, "xcb_request_check");
  const auto disconnect = symbol<decltype(&xcb_disconnect)>(library, "xcb_disconnect");
  if (connect == nullptr || hasError == nullptr || internAtom == nullptr ||
      internAtomReply == nullptr || sendEvent == nullptr || requestCheck == nullptr ||
      disconnect == nullptr) {
    ::dlclose(library);
    return false;
  }
  bool sent = false;
  xcb_connection_t* connection = connect(display.c_str(), nullptr);
  if (hasError(connection) == 0) {
    auto atom = [&](const char* name) -> xcb_atom_t {
      xcb_intern_atom_reply_t* reply = internAtomReply(
          connection,
          internAtom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
      const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
      std::free(reply);
      return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(std::stoul(window));
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    if (event.type != XCB_ATOM_NONE && event.data.data32[0] != XCB_ATOM_NONE) {
      // Checked: the server has handled the request before the connection goes.
      xcb_generic_error_t* error =
          requestCheck(connection, sendEvent(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                             reinterpret_cast<const char*>(&event)));
      sent = error == nullptr;
      std::free(error);
    }
  }
  disconnect(connection);
  ::dlclose(library);
  return sent;
}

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
      ASSERT_TRUE(requestClose(x.display(), window));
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
