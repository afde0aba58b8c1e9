// The rebuild of an office's database, against the same gbak backup and restore run by hand.
// Velmor's rebuild adds its own pauses (200 ms before each command, 500 ms after the backup,
// the restore and the link), the shutdown and the hold of the database, the check of the
// restored file (every table's row count in both files, every index active), the record on
// the disk before each step, and the moves and the link; each part is shown, with the disk
// the rebuild needs.
//
//   rebuild_bench [--rows N] [--early N] [--cache FOLDER] [samples]
//                 (default 100k rows, 10 early stops of each command, 3 samples)
//
// The database is the fixture with N rows of books (till lines, documents, ledger rows,
// articles; "350k", "15M"), upgraded by the built program; with --cache it is made once for
// each size and kept in FOLDER as knjig-N.fdb, and later runs start from a copy. In turn,
// each sample: by hand (gbak -t, then gbak -c into a new file), velmor's rebuild run in this
// process as the window's handler runs it, and, when Xvfb and xdotool are there, the built
// program as a user drives it: the access code typed into its window and the button clicked,
// until log.txt says the rebuild has ended; then the same program stopped (SIGTERM) half a
// second into its backup and into its restore, from the signal to its end.
//
// Then the early stops: the program stopped (SIGTERM) 20 to 80 ms after its backup's gbak
// started, and as often after its restore's (the gbak whose working folder is the bench's,
// its start as /proc has it, to 10 ms; the offsets spread evenly over the range). gbak lets a
// request that comes that early pass, so velmor-cmd asks it only once it has run
// group::kHearing. Each stop says whether gbak answered: it ended within kAnswer of the moment
// it could first be asked (its start and kHearing, or the signal when that came later). One
// that did not was either killed when the grace ran out (it still ran kGrace after that
// moment) or ran on to its own end before that; one whose work ended before it could be asked
// is counted apart. Timed from the signal: the program's end, and gbak's.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/upgrade.h"
#include "bench/books.h"
#include "bench/process.h"
#include "db/fb.h"
#include "env/group.h"
#include "env/support.h"
#include "tests/support/child.h"
#include "tests/support/testing.h"

namespace {

namespace t = velmor::testing;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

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

struct ByHand {
  double backupMs = 0;
  double restoreMs = 0;
};

// Its listing goes away, as the in-process rebuild's does.
ByHand byHand(const std::string& database, std::chrono::seconds limit) {
  std::filesystem::remove("hand.fbk");
  std::filesystem::remove("hand.fdb");
  ByHand times;
  Clock::time_point start = Clock::now();
  gbak({"-t", "-v", database, "hand.fbk"}, limit);
  times.backupMs = msSince(start);
  start = Clock::now();
  gbak({"-c", "-v", "hand.fbk", "hand.fdb"}, limit);
  times.restoreMs = msSince(start);
  std::filesystem::remove("hand.fbk");
  std::filesystem::remove("hand.fdb");
  return times;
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
      giveUp("the window's run did not end:\n" +
             (t::fileExists("log.txt") ? t::readFile("log.txt") : "(no log.txt)") + "\n" +
             t::readFile("velmor.err"));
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

// How soon after the moment it can first be asked gbak must end to count as answering the
// request: asked, it ends within a tenth of a second or so; one that lets the request pass goes
// on with its work for seconds (run() warns when the work by hand takes less).
constexpr std::chrono::milliseconds kAnswer{2000};

std::chrono::nanoseconds sinceBoot() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// When the process started, since the boot, to /proc's clock tick (as velmor-cmd reads a
// program's age); nothing once it has ended, reaped or not.
std::optional<std::chrono::nanoseconds> startOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The fields follow the name in parentheses, which may hold blanks and parentheses itself.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string state, field;
  fields >> state;
  for (int i = 0; i < 18 && fields >> field; ++i) {
  }  // the start time is the 19th field after the state
  long long ticks = 0;
  if (!(fields >> ticks) || state == "Z" || state == "X") return std::nullopt;
  static const long perSecond = ::sysconf(_SC_CLK_TCK);
  return std::chrono::nanoseconds(ticks * 1000000000LL / (perSecond > 0 ? perSecond : 100));
}

// Ended its work before it could be asked; answered the request; let it pass and was killed, or
// ran on to its own end before the kill.
enum class Answer { Finished, Answered, Killed, RanOn };

struct EarlyStop {
  double ageMs = 0;   // gbak's age when the signal was sent
  double stopMs = 0;  // from the signal to the program's end
  double gbakMs = 0;  // from the signal to gbak's end
  Answer answer = Answer::Answered;
};

// A stop (SIGTERM) when the command's gbak has run offset: from the signal to the end of the
// program and to the end of gbak, and whether gbak answered the request that velmor-cmd passes
// on once it can hear it.
EarlyStop earlyStopAsAUser(const t::XServer& x, const std::string& command,
                           std::chrono::milliseconds offset, std::chrono::seconds limit) {
  std::filesystem::remove("log.txt");
  InTheWindow window(x, limit);
  const std::string cwd = std::filesystem::current_path().string();
  if (!t::waitUntil([&] { return t::readFile("log.txt").find(">" + command) != std::string::npos; },
                    limit)) {
    window.giveUp("the rebuild did not reach " + command + ":\n" + t::readFile("log.txt"));
  }
  // The line comes 200 ms before the command starts: from then on gbak is looked for each
  // millisecond.
  pid_t gbak = 0;
  std::chrono::nanoseconds started{0};
  const Clock::time_point looking = Clock::now();
  while (gbak == 0) {
    for (const pid_t pid : t::processesIn(cwd, {"gbak"})) {
      if (const auto start = startOf(pid)) {
        gbak = pid;
        started = *start;
      }
    }
    if (gbak != 0) break;
    if (Clock::now() - looking > std::chrono::seconds(30) || !window.program().running()) {
      window.giveUp("no gbak of " + command + "started:\n" + t::readFile("log.txt"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::chrono::nanoseconds now = sinceBoot(); now < started + offset; now = sinceBoot()) {
    std::this_thread::sleep_for(started + offset - now);
  }
  EarlyStop stop;
  stop.ageMs = std::chrono::duration<double, std::milli>(sinceBoot() - started).count();
  const Clock::time_point signalled = Clock::now();
  window.program().signal(SIGTERM);
  std::optional<Clock::time_point> gbakEnded;
  for (;;) {
    const bool gbakRuns = !gbakEnded && startOf(gbak).has_value();
    const bool programRuns = window.program().running();
    if (!gbakRuns && !gbakEnded) gbakEnded = Clock::now();
    if (!programRuns) break;
    if (Clock::now() - signalled > std::chrono::seconds(60)) {
      throw std::runtime_error("the stopped program did not end within 60 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.stopMs = msSince(signalled);
  stop.gbakMs = std::chrono::duration<double, std::milli>(*gbakEnded - signalled).count();
  if (window.program().waitFor(std::chrono::seconds(0)) != std::optional<int>(128 + SIGTERM)) {
    throw std::runtime_error("the stopped program did not end with 143:\n" +
                             t::readFile("velmor.err"));
  }
  // In gbak's own time: asked at the earliest once it has run kHearing, killed kGrace later.
  const double askedAtMs = std::max(stop.ageMs, Ms(velmor::group::kHearing).count());
  const double endedAtMs = stop.ageMs + stop.gbakMs;
  if (endedAtMs < askedAtMs) {
    stop.answer = Answer::Finished;
  } else if (endedAtMs <= askedAtMs + Ms(kAnswer).count()) {
    stop.answer = Answer::Answered;
  } else if (endedAtMs >= askedAtMs + Ms(velmor::group::kGrace).count()) {
    stop.answer = Answer::Killed;
  } else {
    stop.answer = Answer::RanOn;
  }
  return stop;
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

// The database of the size, made here, or copied from the cache folder (and made there first
// when it is not there yet: a copy that is complete before it takes its name).
void prepareDatabase(const std::string& database, long long rows, const std::string& cache,
                     std::chrono::seconds limit) {
  const std::string kept =
      cache.empty() ? std::string() : cache + "/knjig-" + std::to_string(rows) + ".fdb";
  if (!kept.empty() && std::filesystem::exists(kept)) {
    std::printf("copying the database from %s...\n", kept.c_str());
    std::fflush(stdout);
    std::filesystem::copy_file(kept, database);
    t::writeSettings(database);
    return;
  }
  std::printf("making the database...\n");
  std::fflush(stdout);
  makeDatabase(database, rows, limit);
  if (kept.empty()) return;
  std::filesystem::create_directories(cache);
  std::filesystem::copy_file(database, kept + ".part",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(kept + ".part", kept);
}

struct EarlyStops {
  std::vector<double> stopMs, gbakMs, ageMs;
  int counts[4] = {};  // by Answer
  void add(const EarlyStop& stop) {
    stopMs.push_back(stop.stopMs);
    gbakMs.push_back(stop.gbakMs);
    ageMs.push_back(stop.ageMs);
    ++counts[static_cast<int>(stop.answer)];
  }
  int count(Answer answer) const { return counts[static_cast<int>(answer)]; }
};

const char* said(Answer answer) {
  static const char* const names[] = {"ended before it was asked", "answered", "killed", "ran on"};
  return names[static_cast<int>(answer)];
}

// The offsets spread evenly over 20 to 80 ms.
std::chrono::milliseconds earlyOffset(int i, int count) {
  return std::chrono::milliseconds(count == 1 ? 50 : 20 + 60 * i / (count - 1));
}

void printEarlyStops(const char* command, const EarlyStops& stops) {
  const int count = static_cast<int>(stops.stopMs.size());
  std::printf("  a stop 20-80 ms into its %s's gbak (%d; sent %.0f-%.0f ms after its start):\n",
              command, count, *std::min_element(stops.ageMs.begin(), stops.ageMs.end()),
              *std::max_element(stops.ageMs.begin(), stops.ageMs.end()));
  std::printf("    %-50s %d of %d\n", "gbak answered: ended without the kill",
              stops.count(Answer::Answered), count);
  std::printf("    %-50s %d, %d\n", "gbak let it pass: killed; ran on to its own end",
              stops.count(Answer::Killed), stops.count(Answer::RanOn));
  if (stops.count(Answer::Finished) > 0) {
    std::printf("    %-50s %d\n", "gbak ended its work before it could be asked",
                stops.count(Answer::Finished));
  }
  std::printf("    %-50s %8.0f  longest %.0f\n", "from the signal to gbak's end, ms",
              median(stops.gbakMs), *std::max_element(stops.gbakMs.begin(), stops.gbakMs.end()));
  std::printf("    %-50s %8.0f  longest %.0f\n", "from the signal to the program's end, ms",
              median(stops.stopMs), *std::max_element(stops.stopMs.begin(), stops.stopMs.end()));
}

int run(long long rows, int samples, int early, const std::string& cache) {
  const std::chrono::seconds limit = velmor::bench::limitFor(rows);
  t::TempFolder folder;
  const std::string database = folder.file("knjig.fdb");
  velmor::bench::describeBooks(rows);
  prepareDatabase(database, rows, cache, limit);
  t::installRebuildTools();
  setenv("VELMOR_CMD", t::commandInterpreterExecutable().c_str(), 1);
  setenv("ISC_PASSWORD", velmor::env::adminPassword().c_str(), 1);
  const double databaseMB = megabytes(database);

  t::XServer x;
  std::vector<double> hand, handBackup, handRestore, rebuild, check, user, disk, diskTimes,
      stopBackup, stopRestore;
  for (int i = 0; i < samples; ++i) {
    const ByHand sampleByHand = byHand(database, limit);
    hand.push_back(sampleByHand.backupMs + sampleByHand.restoreMs);
    handBackup.push_back(sampleByHand.backupMs);
    handRestore.push_back(sampleByHand.restoreMs);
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
  EarlyStops earlyBackup, earlyRestore;
  if (x.available()) {
    for (int i = 0; i < early; ++i) {
      const EarlyStop backup = earlyStopAsAUser(x, "gbak -v -t ", earlyOffset(i, early), limit);
      earlyBackup.add(backup);
      const EarlyStop restore = earlyStopAsAUser(x, "gbak -c ", earlyOffset(i, early), limit);
      earlyRestore.add(restore);
      std::printf(
          "early stop %d: backup at %.0f ms, gbak %s, ended %.0f ms, the program %.0f ms; "
          "restore at %.0f ms, gbak %s, ended %.0f ms, the program %.0f ms\n",
          i + 1, backup.ageMs, said(backup.answer), backup.gbakMs, backup.stopMs, restore.ageMs,
          said(restore.answer), restore.gbakMs, restore.stopMs);
      std::fflush(stdout);
    }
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
    if (early > 0) {
      std::printf(
          "  early stops: velmor-cmd asks gbak once it has run %lld ms; gbak answered when it "
          "ended within %lld ms of that, was killed when it still ran %lld ms after it\n",
          static_cast<long long>(velmor::group::kHearing.count()),
          static_cast<long long>(kAnswer.count()),
          static_cast<long long>(velmor::group::kGrace.count()));
      printEarlyStops("backup", earlyBackup);
      printEarlyStops("restore", earlyRestore);
      // An unanswered gbak whose work ends by itself within the time would count as answered.
      const double unanswered = Ms(velmor::group::kHearing + kAnswer).count() + 1000;
      if (median(handBackup) < unanswered || median(handRestore) < unanswered) {
        std::printf(
            "  (gbak by hand: backup %.0f ms, restore %.0f ms; under %.0f ms a gbak that lets "
            "the request pass may end its work in time to count as answered: take more rows)\n",
            median(handBackup), median(handRestore), unanswered);
      }
    }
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
  std::fprintf(stderr, "usage: %s [--rows N] [--early N] [--cache FOLDER] [samples]\n", self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    long long rows = 100000;
    int early = 10;
    std::string cache;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      const std::string& option = arguments[i];
      const bool valued = option == "--rows" || option == "--early" || option == "--cache";
      if (valued && i + 1 == arguments.size()) return usage(argv[0]);
      if (option == "--rows") {
        rows = velmor::bench::parseRows(arguments[++i]);
      } else if (option == "--early") {
        early = std::atoi(arguments[++i].c_str());
        if (early < 0 || arguments[i].find_first_not_of("0123456789") != std::string::npos) {
          return usage(argv[0]);
        }
      } else if (option == "--cache") {
        cache = std::filesystem::absolute(arguments[++i]).string();
      } else {
        rest.push_back(option);
      }
    }
    const int samples = rest.empty() ? 3 : std::atoi(rest[0].c_str());
    if (samples < 1 || rest.size() > 1) return usage(argv[0]);
    return run(rows, samples, early, cache);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "rebuild_bench: %s\n", error.what());
    return usage(argv[0]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rebuild_bench: %s\n", error.what());
    return 1;
  }
}
