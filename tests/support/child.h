// The built program started in the background, as a user starts it, so that a test can act on
// it while it runs (signals, clicks); and a private X server for tests that need a real window.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velmor::testing {

// A child process in the current folder; its standard output and error go to files there.
// Killed (SIGKILL) if still running when the object goes. With ownGroup it leads a process
// group of its own, as a program started from a terminal does.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& arguments,
        const std::vector<std::string>& extraEnvironment, const std::string& outFile,
        const std::string& errFile, bool ownGroup = false);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void signal(int number) const;
  // To its whole process group (Ctrl+C in a terminal, or a kill of the job).
  void signalGroup(int number) const;
  pid_t pid() const { return pid_; }
  // The exit status (128 + signal for a child ended by a signal) once it ended within the
  // time; nothing when it still runs.
  std::optional<int> waitFor(std::chrono::milliseconds limit);
  bool running();
  // True while any of its threads runs or waits on the disk: a run in progress, never an
  // idle window waiting for input.
  bool working() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Polls until the condition holds or the time is up; returns the condition's last value.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    struct timespec pause {
      0, 50 * 1000 * 1000
    };
    nanosleep(&pause, nullptr);
  }
}

// The window's run has ended: log.txt (in the current folder) holds marker and has not changed
// for 2 s, and none of the program's threads runs or waits on the disk. A run can go seconds
// without a line on a busy machine, but it never sleeps that long.
bool waitForIdleRun(const Child& program, const std::string& marker);

class XServer;
// Waits until program's window shows and its first run has ended, types code into the access
// code box and clicks "Rekonstrukcija". Returns the window, or nothing when it never got there.
std::string startRebuildInWindow(const XServer& x, const Child& program, const std::string& code);

// The processes whose working folder is folder and whose name is one of names ("gbak").
std::vector<pid_t> processesIn(const std::string& folder, const std::vector<std::string>& names);

// Xvfb on a display of its own; stopped when the object goes. available() is false when Xvfb
// is not installed.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool available() const { return !display_.empty(); }
  // Ends the X server now, as when a display goes away: its clients lose their connection.
  void stop();
  const std::string& display() const { return display_; }  // ":N"
  // Runs xdotool on this display; returns its standard output without the last line break.
  std::string xdotool(const std::vector<std::string>& arguments) const;
  // Sends the window the close request (WM_DELETE_WINDOW) that a window manager sends when its
  // close box is clicked; false when it could not be sent.
  bool requestClose(const std::string& window) const;
  // Ids of the visible windows whose title matches the pattern (xdotool's --name).
  std::vector<std::string> windows(const std::string& titlePattern) const;
  // The colour on the screen at a point of a window, as 0xRRGGBB: what its program painted
  // there last. Nothing when it cannot be read.
  std::optional<unsigned> pixel(const std::string& window, int x, int y) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string screenFolder_;  // Xvfb keeps its screen there as an XWD file
};

}  // namespace velmor::testing
