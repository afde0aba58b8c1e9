// The upgrade's cost against its floor. On fresh fixture databases it times the first run
// (nadgradi, then fdpu, as the window's activation runs them) and a re-run, with and without
// the database held open, and the floor: the same statements replayed over one connection,
// one transaction each. The upgrade's own 200 ms pause is subtracted before comparing.
//
//   upgrade_bench [samples]     (default 5)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/hold.h"
#include "app/upgrade.h"
#include "bench/replay.h"
#include "db/fb.h"
#include "env/support.h"
#include "tests/support/testing.h"

namespace {

namespace t = velmor::testing;
using Clock = std::chrono::steady_clock;

using velmor::bench::Fixture;
using velmor::bench::kUpgradePauseMs;
using velmor::bench::Statement;

// One timed run. netMs takes the upgrade's pause out of the wall time so that each row can be set
// against the floor. attachments and statements count only what the database layer did during the
// run.
struct Sample {
  double wallMs = 0;
  double pauseMs = 0;
  std::uint64_t attachments = 0;
  std::uint64_t statements = 0;
  double netMs() const { return wallMs - pauseMs; }
};

// Counts minor faults only in children that have ended and been waited for. measure reads it
// before and after a run, and takes any change to mean that a child process ran.
long childPageFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_minflt;
}

// Reads the database layer's counters before and after the body and reports the difference. For
// example, an attachments count of 10 before and 13 after gives 3. pauseMs is left at 0, and
// callers set it.
template <typename Body>
Sample measure(Body body) {
  const velmor::db::Stats before = velmor::db::stats();
  const long faults = childPageFaults();
  const Clock::time_point start = Clock::now();
  body();
  const Clock::time_point end = Clock::now();
  // A child's pauses are not in kUpgradePauseMs, so any run that started one is refused rather
  // than reported with a net time that is too small.
  if (childPageFaults() != faults) {
    throw std::runtime_error("a child process ran: its pauses are not accounted for");
  }
  Sample sample;
  sample.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
  sample.attachments = velmor::db::stats().attachments - before.attachments;
  sample.statements = velmor::db::stats().statements - before.statements;
  return sample;
}

// What the window's activation does, with or without the database held for the run.
Sample runUpgrade(const std::string& database, bool held, std::vector<Statement>* into) {
  t::RecordingWindow window;
  std::optional<velmor::bench::Recorder> recorder;
  // The recorder lives outside measure, so it spans the whole timed body. It exists only when the
  // caller wants the statements captured.
  if (into != nullptr) recorder.emplace(*into);
  Sample sample = measure([&] {
    // The Upgrade is built inside the timed body, so the cost of constructing it counts toward
    // wall time.
    velmor::Upgrade upgrade(window, database);
    std::optional<velmor::DatabaseHold> hold;
    // When held, the hold is created before either step runs and lasts until the body ends, so
    // both steps share it.
    if (held) {
      hold.emplace();
      upgrade.setHold(&*hold);
    }
    upgrade.nadgradi();
    upgrade.fdpu();
  });
  // Every upgrade sample, first run and re-run alike, is charged the same fixed pause. Replay
  // samples keep 0.
  sample.pauseMs = kUpgradePauseMs;
  return sample;
}

Sample replay(const std::string& database, const std::vector<Statement>& statements,
              int& failures) {
  // failures is overwritten on each call, so only the last sample's count is printed.
  return measure([&] { failures = velmor::bench::replay(database, statements); });
}

// Sorts a copy by wall time and takes the element at size/2. With 4 samples that is index 2, the
// third fastest. Its counters come from that same sample.
Sample median(std::vector<Sample> samples) {
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.wallMs < b.wallMs; });
  return samples[samples.size() / 2];
}

void printRow(const char* name, const Sample& sample, const Sample& floor) {
  // The last column is net time over the floor's net time, so the floor rows print 1.00.
  std::printf("  %-34s %9.0f %9.0f %9.0f %7llu %7llu %8.2f\n", name, sample.wallMs, sample.pauseMs,
              sample.netMs(), static_cast<unsigned long long>(sample.attachments),
              static_cast<unsigned long long>(sample.statements), sample.netMs() / floor.netMs());
}

int run(int samples) {
  // Warm-up, which also captures the statements: the engine is loaded on the first attach.
  std::vector<Statement> firstStatements, rerunStatements;
  {
    // The first run on a fresh fixture records the first-run statements. The second run on the
    // same, now upgraded, fixture records the re-run statements. The timings of both are
    // discarded.
    Fixture fixture;
    runUpgrade(fixture.database, true, &firstStatements);
    runUpgrade(fixture.database, true, &rerunStatements);
  }

  // Interleaved, so that a change in the machine's load shows in every row alike.
  std::vector<Sample> firstPerStep, firstHeld, rerunPerStep, rerunHeld, firstFloor, rerunFloor;
  int firstFailures = 0, rerunFailures = 0;
  // Each variant gets its own fresh fixture, and its re-run follows its first run on that same
  // database.
  for (int i = 0; i < samples; ++i) {
    {
      Fixture fixture;
      firstPerStep.push_back(runUpgrade(fixture.database, false, nullptr));
      rerunPerStep.push_back(runUpgrade(fixture.database, false, nullptr));
    }
    {
      Fixture fixture;
      firstHeld.push_back(runUpgrade(fixture.database, true, nullptr));
      rerunHeld.push_back(runUpgrade(fixture.database, true, nullptr));
    }
    {
      Fixture fixture;
      firstFloor.push_back(replay(fixture.database, firstStatements, firstFailures));
      rerunFloor.push_back(replay(fixture.database, rerunStatements, rerunFailures));
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // On Linux ru_maxrss is in KiB and covers every sample, which is why it is divided by 1024 when
  // printed.
  const long peakKiB = usage.ru_maxrss;

  const Sample first = median(firstFloor), rerun = median(rerunFloor);
  std::printf("Velmor upgrade benchmark: median of %d samples, times in ms\n", samples);
  std::printf("  %-34s %9s %9s %9s %7s %7s %8s\n", "", "wall", "pauses", "net", "attach", "stmts",
              "net/floor");
  printRow("first run, connection per step", median(firstPerStep), first);
  printRow("first run, database held", median(firstHeld), first);
  printRow("first run floor, one connection", first, first);
  printRow("re-run, connection per step", median(rerunPerStep), rerun);
  printRow("re-run, database held", median(rerunHeld), rerun);
  printRow("re-run floor, one connection", rerun, rerun);
  std::printf("  statements that failed in the replay (select probes of missing tables): %d, %d\n",
              firstFailures, rerunFailures);
  std::printf("  peak memory of the process (ru_maxrss): %.1f MiB\n", peakKiB / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so that case also ends in the usage message.
  int samples = argc > 1 ? std::atoi(argv[1]) : 5;
  if (samples < 1) {
    std::fprintf(stderr, "usage: %s [samples]\n", argv[0]);
    return 2;
  }
  // The child-process check and database errors both end here, with exit status 1.
  try {
    return run(samples);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "upgrade_bench: %s\n", error.what());
    return 1;
  }
}
