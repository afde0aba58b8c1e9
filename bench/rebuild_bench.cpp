// The rebuild on a database of about 300 MB, against the same gbak backup and restore run by
// hand. Velmor's rebuild adds its own pauses (200 ms before each command, 500 ms after the
// backup, the restore and the link), the shutdown and the hold of the database, the check of
// the restored file (every table's row count in both files, every index active), the record
// on the disk before each step, and the moves and the link; each part is shown.
//
//   rebuild_bench [samples]     (default 3)
//
// In turn, each sample: by hand (gbak -t, then gbak -c into a new file), velmor's rebuild run
// in this process as the window's handler runs it, and, when Xvfb and xdotool are there, the
// built program as a user drives it: the access code typed into its window and the button
// clicked, until log.txt says the rebuild has ended.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/upgrade.h"
#include "env/support.h"
#include "tests/support/child.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void gbak(const std::vector<std::string>& arguments) {
  const t::ProcessResult result = t::runProcess("gbak", arguments, {"ISC_USER=SYSDBA"});
  if (result.status != 0) throw std::runtime_error("gbak failed: " + result.err);
}

double byHand(const std::string& database) {
  std::filesystem::remove("hand.fbk");
  std::filesystem::remove("hand.fdb");
  const Clock::time_point start = Clock::now();
  gbak({"-t", "-v", database, "hand.fbk"});
  gbak({"-c", "-v", "hand.fbk", "hand.fdb"});
  const double ms = msSince(start);
  std::filesystem::remove("hand.fbk");
  std::filesystem::remove("hand.fdb");
  return ms;
}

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
  double checkMs = 0;  // from the check's line to the next command's
};

Rebuild inProcess(const std::string& database) {
  velmor::env::resetLibCacheForTests();
  TimedWindow window;
  // gbak's listing goes where the window's standard output goes: away, as by hand.
  const int out = ::dup(STDOUT_FILENO);
  const int nowhere = ::open("/dev/null", O_WRONLY);
  std::fflush(stdout);
  ::dup2(nowhere, STDOUT_FILENO);
  const Clock::time_point start = Clock::now();
  const auto outcome = velmor::Upgrade(window, database).rebuild(velmor::env::accessCode());
  Rebuild result;
  result.totalMs = msSince(start);
  ::dup2(out, STDOUT_FILENO);
  ::close(out);
  ::close(nowhere);
  if (outcome != velmor::Upgrade::RebuildOutcome::Done) {
    throw std::runtime_error("the rebuild failed: " + window.lines.back());
  }
  for (std::size_t i = 0; i + 1 < window.lines.size(); ++i) {
    if (window.lines[i].rfind("Provera ", 0) == 0) {
      // The next command's line comes after its check, before its 200 ms pause.
      result.checkMs =
          std::chrono::duration<double, std::milli>(window.times[i + 1] - window.times[i]).count();
    }
  }
  return result;
}

// The built program in a real window: from the click (just after it) to the end of the
// rebuild in log.txt.
double asAUser(const t::XServer& x) {
  std::filesystem::remove("log.txt");
  t::Child program(t::velmorExecutable(), {},
                   {"DISPLAY=" + x.display(), "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, "velmor.out",
                   "velmor.err");
  if (t::startRebuildInWindow(x, program, velmor::env::accessCode()).empty()) {
    throw std::runtime_error("the window's run did not end");
  }
  const Clock::time_point start = Clock::now();
  const std::string done = ">Rekonstrukcija je završena.";
  if (!t::waitUntil([&] { return t::readFile("log.txt").find(done) != std::string::npos; },
                    std::chrono::minutes(5))) {
    throw std::runtime_error("the rebuild did not end:\n" + t::readFile("log.txt"));
  }
  const double ms = msSince(start);
  program.signal(SIGTERM);
  program.waitFor(std::chrono::seconds(10));
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int run(int samples) {
  t::TempFolder folder;
  const std::string database = folder.file("knjig.fdb");
  std::printf("making the database...\n");
  // The upgraded fixture with 1.6 million invoice-book rows and 300 thousand debts.
  velmor::testing::upgraded::makeBigDatabase(database, 1600000, 300000);
  t::installRebuildTools();
  setenv("VELMOR_CMD", t::commandInterpreterExecutable().c_str(), 1);
  setenv("ISC_PASSWORD", velmor::env::adminPassword().c_str(), 1);

  t::XServer x;
  std::vector<double> hand, rebuild, check, user;
  for (int i = 0; i < samples; ++i) {
    hand.push_back(byHand(database));
    const Rebuild sample = inProcess(database);
    rebuild.push_back(sample.totalMs);
    check.push_back(sample.checkMs);
    if (x.available()) user.push_back(asAUser(x));
  }

  // 200 ms before each of the six commands, 500 ms after the backup, the restore and the link.
  const double pausesMs = 6 * 200 + 3 * 500;
  const double handMs = median(hand);
  std::printf("Velmor rebuild benchmark: %.0f MB database, median of %d samples, ms\n",
              static_cast<double>(std::filesystem::file_size(database)) / 1e6, samples);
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
  } else {
    std::printf("  (no Xvfb and xdotool: the built program was not measured)\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int samples = argc > 1 ? std::atoi(argv[1]) : 3;
    if (samples < 1) {
      std::fprintf(stderr, "usage: %s [samples]\n", argv[0]);
      return 2;
    }
    return run(samples);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rebuild_bench: %s\n", error.what());
    return 1;
  }
}
