// The rebuild of an office's database, against the same gbak backup and restore run by hand.
// Velmor's rebuild adds its own pauses (200 ms before each command, 500 ms after the backup,
// the restore and the link), the shutdown and the hold of the database, the check of the
// restored file (every table's row count in both files, every index active), the record on
// the disk before each step, and the moves and the link; each part is shown, with the disk
// the rebuild needs.
//
//   rebuild_bench [--rows N] [samples]     (default 100k rows, 3 samples)
//
// The database is the fixture with N rows of books (till lines, documents, ledger rows,
// articles; "350k", "15M"), upgraded by the built program. In turn, each sample: by hand
// (gbak -t, then gbak -c into a new file), velmor's rebuild run in this process as the
// window's handler runs it, and, when Xvfb and xdotool are there, the built program as a user
// drives it: the access code typed into its window and the button clicked, until log.txt says
// the rebuild has ended; then the same program stopped (SIGTERM) during its backup and during
// its restore, from the signal to its end.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/upgrade.h"
#include "bench/books.h"
#include "bench/process.h"
#include "db/fb.h"
#include "env/support.h"
#include "tests/support/child.h"
#include "tests/support/testing.h"

namespace {

namespace t = velmor::testing;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The disk a file takes.
double megabytes(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<double>(info.st_blocks) * 512 / 1e6;
}

void gbak(const std::vector<std::string>& arguments, std::chrono::seconds limit) {
  std::vector<std::string> command = {"gbak"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const velmor::bench::Finished finished = velmor::bench::runTimed(
      command, velmor::bench::environmentWith({"ISC_USER=SYSDBA"}), "/dev/null", "gbak.err", limit);
  if (finished.status != 0) throw std::runtime_error("gbak failed: " + t::readFile("gbak.err"));
}

// Its listing goes away, as the in-process rebuild's does.
double byHand(const std::string& database, std::chrono::seconds limit) {
  std::filesystem::remove("hand.fbk");
  std::filesystem::remove("hand.fdb");
  const Clock::time_point start = Clock::now();
  gbak({"-t", "-v", database, "hand.fbk"}, limit);
  gbak({"-c", "-v", "hand.fbk", "hand.fdb"}, limit);
  const double ms = msSince(start);
  std::filesystem::remove("hand.fbk");
  std::filesystem::remove("hand.fdb");
  return ms;
}

// Asks the rebuild in this process to stop, as Ctrl+C would, once the limit has passed.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_.wait_for(lock, limit, [this] { return done_; })) velmor::db::requestStop();
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

// The log list, each line with the time it came.
class TimedWindow : public t::RecordingWindow {
 public:
  void logLine(const std::string& text) override {
    RecordingWindow::logLine(text);
    times.push_back(Clock::now());
  }
  std::vector<Clock::time_point> times;
};

struct Rebuild {
  double totalMs = 0;
  double checkMs = 0;          // from the check's line to the next command's
  double sideBySideMB = 0;     // the database, backups.fbk and the restored file
  double sideBySideTimes = 0;  // as many times the database
};

Rebuild inProcess(const std::string& database, std::chrono::seconds limit) {
  velmor::env::resetLibCacheForTests();
  std::filesystem::remove("backups.fbk");
  const double originalMB = megabytes(database);
  TimedWindow window;
  // gbak's listing goes where the window's standard output goes: away, as by hand.
  const int out = ::dup(STDOUT_FILENO);
  const int nowhere = ::open("/dev/null", O_WRONLY);
  std::fflush(stdout);
  ::dup2(nowhere, STDOUT_FILENO);
  const Clock::time_point start = Clock::now();
  std::optional<velmor::Upgrade::RebuildOutcome> outcome;
  {
    Watchdog watchdog(limit);
    try {
      outcome = velmor::Upgrade(window, database).rebuild(velmor::env::accessCode());
    } catch (const velmor::db::Interrupted&) {
    }
  }
  Rebuild result;
  result.totalMs = msSince(start);
  ::dup2(out, STDOUT_FILENO);
  ::close(out);
  ::close(nowhere);
  if (!outcome) {
    throw std::runtime_error("the rebuild did not end within " + std::to_string(limit.count()) +
                             " s");
  }
  if (*outcome != velmor::Upgrade::RebuildOutcome::Done) {
    throw std::runtime_error("the rebuild failed: " + window.lines.back());
  }
  for (std::size_t i = 0; i + 1 < window.lines.size(); ++i) {
    if (window.lines[i].rfind("Provera ", 0) == 0) {
      // The next command's line comes after its check, before its 200 ms pause.
      result.checkMs =
          std::chrono::duration<double, std::milli>(window.times[i + 1] - window.times[i]).count();
    }
  }
  // At its check the rebuild holds all three: the original, the backup kept as backups.fbk
  // and the restored file, which is now the database.
  result.sideBySideMB = originalMB + megabytes("backups.fbk") + megabytes(database);
  result.sideBySideTimes = result.sideBySideMB / originalMB;
  return result;
}

// The window's first run has ended: log.txt holds the upgrade's last line and has not changed
// for 2 s, and the program is idle.
bool waitForIdleWindow(const t::Child& program, std::chrono::seconds limit) {
  std::string last;
  int still = 0;
  return t::waitUntil(
      [&] {
        const std::string now = t::fileExists("log.txt") ? t::readFile("log.txt") : "";
        still =
            now == last && now.find("Tform1.crtfnref.") != std::string::npos && !program.working()
                ? still + 1
                : 0;
        last = now;
        return still >= 40;
      },
      limit);
}

// The built program in a real window, its first run over, the access code typed and the
// rebuild's button clicked; `giveUp` ends it as a user would and throws.
class InTheWindow {
 public:
  InTheWindow(const t::XServer& x, std::chrono::seconds limit)
      : program_(t::velmorExecutable(), {},
                 {"DISPLAY=" + x.display(), "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, "velmor.out",
                 "velmor.err") {
    const std::string title = "^Velmor-v01$";
    if (!t::waitUntil([&] { return !x.windows(title).empty(); }, std::chrono::seconds(30)) ||
        !waitForIdleWindow(program_, limit)) {
      giveUp("the window's run did not end");
    }
    const std::string window = x.windows(title).front();
    x.xdotool({"mousemove", "--window", window, "303", "33", "click", "--repeat", "3", "1"});
    x.xdotool({"type", "--window", window, velmor::env::accessCode()});
    x.xdotool({"mousemove", "--window", window, "431", "25", "click", "1"});
  }

  t::Child& program() { return program_; }

  // Ended as a user ends it, so that its engine and its gbak let go of what they hold.
  [[noreturn]] void giveUp(const std::string& why) {
    program_.signal(SIGTERM);
    program_.waitFor(std::chrono::seconds(30));
    throw std::runtime_error(why);
  }

 private:
  t::Child program_;
};

// From the click (just after it) to the end of the rebuild in log.txt.
double asAUser(const t::XServer& x, std::chrono::seconds limit) {
  std::filesystem::remove("log.txt");
  InTheWindow window(x, limit);
  const Clock::time_point start = Clock::now();
  const std::string done = ">Rekonstrukcija je završena.";
  if (!t::waitUntil([&] { return t::readFile("log.txt").find(done) != std::string::npos; },
                    limit)) {
    window.giveUp("the rebuild did not end:\n" + t::readFile("log.txt"));
  }
  const double ms = msSince(start);
  window.program().signal(SIGTERM);
  window.program().waitFor(std::chrono::seconds(10));
  return ms;
}

// A stop (SIGTERM) half a second into the backup or the restore: from the signal to the end of
// the program, which by then has asked gbak to end (and killed it, when it let the request
// pass), removed the partial file and brought the database back online.
double stopAsAUser(const t::XServer& x, const std::string& command, std::chrono::seconds limit) {
  std::filesystem::remove("log.txt");
  InTheWindow window(x, limit);
  const std::string cwd = std::filesystem::current_path().string();
  if (!t::waitUntil(
          [&] {
            return t::readFile("log.txt").find(">" + command) != std::string::npos &&
                   !t::processesIn(cwd, {"gbak"}).empty();
          },
          limit)) {
    window.giveUp("the rebuild did not reach " + command + ":\n" + t::readFile("log.txt"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Clock::time_point start = Clock::now();
  window.program().signal(SIGTERM);
  const std::optional<int> status = window.program().waitFor(std::chrono::seconds(60));
  const double ms = msSince(start);
  if (status != std::optional<int>(128 + SIGTERM)) {
    throw std::runtime_error("the stopped program did not end with 143:\n" +
                             t::readFile("velmor.err"));
  }
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The fixture with the books, upgraded by the built program as a user without a screen runs it.
void makeDatabase(const std::string& database, long long rows, std::chrono::seconds limit) {
  t::createFixtureDatabase(database);
  t::writeSettings(database);
  velmor::bench::fillBooks(database, rows);
  const velmor::bench::Finished upgrade = velmor::bench::runTimed(
      {t::velmorExecutable(), database},
      velmor::bench::environmentWith({"QT_QPA_PLATFORM=offscreen"}, {"DISPLAY", "WAYLAND_DISPLAY"}),
      "/dev/null", "upgrade.err", limit);
  if (upgrade.status != 0) {
    throw std::runtime_error("the upgrade failed: " + t::readFile("upgrade.err"));
  }
}

int run(long long rows, int samples) {
  const std::chrono::seconds limit = velmor::bench::limitFor(rows);
  t::TempFolder folder;
  const std::string database = folder.file("knjig.fdb");
  velmor::bench::describeBooks(rows);
  std::printf("making the database...\n");
  std::fflush(stdout);
  makeDatabase(database, rows, limit);
  t::installRebuildTools();
  setenv("VELMOR_CMD", t::commandInterpreterExecutable().c_str(), 1);
  setenv("ISC_PASSWORD", velmor::env::adminPassword().c_str(), 1);
  const double databaseMB = megabytes(database);

  t::XServer x;
  std::vector<double> hand, rebuild, check, user, disk, diskTimes, stopBackup, stopRestore;
  for (int i = 0; i < samples; ++i) {
    hand.push_back(byHand(database, limit));
    const Rebuild sample = inProcess(database, limit);
    rebuild.push_back(sample.totalMs);
    check.push_back(sample.checkMs);
    disk.push_back(sample.sideBySideMB);
    diskTimes.push_back(sample.sideBySideTimes);
    if (x.available()) {
      user.push_back(asAUser(x, limit));
      stopBackup.push_back(stopAsAUser(x, "gbak -v -t ", limit));
      stopRestore.push_back(stopAsAUser(x, "gbak -c ", limit));
    }
    std::printf(
        "sample %d: by hand %.0f ms, rebuild %.0f ms, in the window %.0f ms, stops %.0f and %.0f "
        "ms\n",
        i + 1, hand.back(), rebuild.back(), user.empty() ? 0.0 : user.back(),
        stopBackup.empty() ? 0.0 : stopBackup.back(),
        stopRestore.empty() ? 0.0 : stopRestore.back());
    std::fflush(stdout);
  }

  // 200 ms before each of the six commands, 500 ms after the backup, the restore and the link.
  const double pausesMs = 6 * 200 + 3 * 500;
  const double handMs = median(hand);
  std::printf(
      "Velmor rebuild benchmark: %.0f MB database (%.0f MB after its first rebuild), "
      "median of %d samples, ms\n",
      databaseMB, megabytes(database), samples);
  std::printf("  %-52s %8.0f\n", "gbak backup and restore by hand", handMs);
  std::printf("  %-52s %8.0f  %+.0f%%\n", "velmor's rebuild (in process, as the handler runs it)",
              median(rebuild), 100 * (median(rebuild) - handMs) / handMs);
  std::printf("  %-52s %8.0f  %+.0f%%\n", "  of which its pauses", pausesMs,
              100 * pausesMs / handMs);
  std::printf("  %-52s %8.0f  %+.0f%%\n", "  of which the check of the restored file",
              median(check), 100 * median(check) / handMs);
  const double withoutPauses = median(rebuild) - pausesMs;
  std::printf("  %-52s %8.0f  %.2fx\n", "velmor's rebuild less its fixed pauses", withoutPauses,
              withoutPauses / handMs);
  if (!user.empty()) {
    std::printf("  %-52s %8.0f  %+.0f%%\n", "the built program, from the click to the end",
                median(user), 100 * (median(user) - handMs) / handMs);
    // The longest too: a gbak that lets the request to end pass is killed 5 s later.
    std::printf("  %-52s %8.0f  longest %.0f\n", "a stop in its backup, from the signal to the end",
                median(stopBackup), *std::max_element(stopBackup.begin(), stopBackup.end()));
    std::printf("  %-52s %8.0f  longest %.0f\n",
                "a stop in its restore, from the signal to the end", median(stopRestore),
                *std::max_element(stopRestore.begin(), stopRestore.end()));
  } else {
    std::printf("  (no Xvfb and xdotool: the built program was not measured)\n");
  }
  std::printf(
      "  disk at the check: database, backups.fbk and restored file side by side: "
      "%.0f MB, %.2fx the database\n",
      median(disk), median(diskTimes));
  return 0;
}

int usage(const char* self) {
  std::fprintf(stderr, "usage: %s [--rows N] [samples]\n", self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const long long rows = velmor::bench::takeRows(arguments, 100000);
    const int samples = arguments.empty() ? 3 : std::atoi(arguments[0].c_str());
    if (samples < 1 || arguments.size() > 1) return usage(argv[0]);
    return run(rows, samples);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "rebuild_bench: %s\n", error.what());
    return usage(argv[0]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rebuild_bench: %s\n", error.what());
    return 1;
  }
}
