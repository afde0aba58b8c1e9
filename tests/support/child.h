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
// Killed (SIGKILL) if still running when the object goes.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& arguments,
        const std::vector<std::string>& extraEnvironment, const std::string& outFile,
        const std::string& errFile);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void signal(int number) const;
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

// Xvfb on a display of its own; stopped when the object goes. available() is false when Xvfb
// is not installed.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool available() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  // Runs xdotool on this display; returns its standard output without the last line break.
  std::string xdotool(const std::vector<std::string>& arguments) const;
  // Ids of the visible windows whose title matches the pattern (xdotool's --name).
  std::vector<std::string> windows(const std::string& titlePattern) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace velmor::testing
