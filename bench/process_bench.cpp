// The whole program as a user starts it: `velmor PATH` without a screen, in a fresh working
// folder with a fresh database, a first run and a re-run, wall time and peak memory of the
// process. The floor is a fresh process too: the same statements replayed over one
// connection, one transaction each, reading of each select the rows the program read, as one
// isql session would send them. The upgrade's own pause (200 ms) is subtracted from the
// program's time before comparing.
//
//   process_bench [--rows N] [samples] [velmor executable...]    (default 0 rows, 5 samples,
//                                                                 the build's velmor)
//
// N rows of books (till lines, documents, ledger rows, articles; "350k", "15M") are added to
// the fixture first; every sample runs on a copy of that database. Several executables (say,
// two builds) are measured in turn against the same floor.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/hold.h"
#include "app/upgrade.h"
#include "bench/books.h"
#include "bench/process.h"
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

// One started process: wall time from spawn to reaped, its CPU time and peak resident memory.
struct Sample {
  double wallMs = 0;
  double cpuMs = 0;
  double peakMiB = 0;
  int lines = 0;  // lines on standard output
};

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// As a user without a screen starts it: no display, the offscreen platform; standard output and
// error into files of the working folder, so that nothing waits on a reader.
Sample start(const std::vector<std::string>& command, double pauseMs, std::chrono::seconds limit) {
  const velmor::bench::Finished finished = velmor::bench::runTimed(
      command,
      velmor::bench::environmentWith({"QT_QPA_PLATFORM=offscreen"}, {"DISPLAY", "WAYLAND_DISPLAY"}),
      "bench.out", "bench.err", limit);
  if (finished.status != 0) {
    throw std::runtime_error(command[0] + " failed:\n" + t::readFile("bench.err"));
  }
  const std::string out = t::readFile("bench.out");
  Sample sample;
  sample.wallMs = finished.wallMs - pauseMs;
  sample.cpuMs = finished.cpuMs;
  sample.peakMiB = finished.peakMiB;
  sample.lines = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  return sample;
}

// The statements of a first run and of a re-run, as the window's activation sends them, on a
// copy of the database at from (the fixture when empty).
void captureStatements(const std::string& from, std::vector<Statement>& first,
                       std::vector<Statement>& rerun) {
  Fixture fixture(from);
  for (std::vector<Statement>* into : {&first, &rerun}) {
    t::RecordingWindow window;
    velmor::bench::Recorder recorder(*into);
    velmor::Upgrade upgrade(window, fixture.database);
    velmor::DatabaseHold hold;
    upgrade.setHold(&hold);
    upgrade.nadgradi();
    upgrade.fdpu();
  }
}

// Each statement as a line "P length rows end" or "D length rows end" (prepared or direct, the
// rows the run read, 1 when it read them all), then its text.
void writeStatements(const std::string& file, const std::vector<Statement>& statements) {
  std::ofstream out(file, std::ios::binary);
  for (const Statement& statement : statements) {
    out << (statement.prepared ? 'P' : 'D') << ' ' << statement.text.size() << ' '
        << statement.rowsRead << ' ' << (statement.readToEnd ? 1 : 0) << '\n'
        << statement.text << '\n';
  }
  if (!out) throw std::runtime_error("Cannot write " + file);
}

std::vector<Statement> readStatements(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<Statement> statements;
  char kind = 0;
  std::size_t length = 0;
  int rows = 0, end = 0;
  while (in >> kind >> length >> rows >> end) {
    in.get();
    Statement statement{std::string(length, '\0'), kind == 'P', rows, end != 0};
    in.read(statement.text.data(), static_cast<std::streamsize>(length));
    in.get();
    statements.push_back(std::move(statement));
  }
  return statements;
}

// The floor's own process.
int replay(const std::string& file, const std::string& database) {
  velmor::bench::replay(database, readStatements(file));
  return 0;
}

std::string selfExecutable() {
  std::vector<char> path(4096);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) throw std::runtime_error(systemError("readlink /proc/self/exe"));
  return std::string(path.data(), static_cast<std::size_t>(length));
}

template <typename Field>
double median(std::vector<Sample> samples, Field field) {
  std::vector<double> values;
  for (const Sample& sample : samples) values.push_back(sample.*field);
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double largest(const std::vector<Sample>& samples) {
  double peak = 0;
  for (const Sample& sample : samples) peak = std::max(peak, sample.peakMiB);
  return peak;
}

void printRow(const char* name, const std::vector<Sample>& samples, double floorMs) {
  const double net = median(samples, &Sample::wallMs);
  std::printf("  %-30s %8.0f %8.0f %6.0f %8.1f %8.1f %9.2f\n", name, net,
              median(samples, &Sample::cpuMs), median(samples, &Sample::lines),
              median(samples, &Sample::peakMiB), largest(samples), net / floorMs);
}

// What the run read of its selects, so that the floor's reads can be seen to be the same.
void printReads(const char* name, const std::vector<Statement>& statements) {
  int one = 0, some = 0, all = 0;
  for (const Statement& statement : statements) {
    if (statement.readToEnd) {
      ++all;
    } else if (statement.rowsRead == 1) {
      ++one;
    } else if (statement.rowsRead > 1) {
      ++some;
    }
  }
  std::printf("  %s: %zu statements; selects read to the end %d, read one row %d, more %d\n", name,
              statements.size(), all, one, some);
}

// A working folder of its own with a copy of the database, on the disk before the clock starts.
struct Copy : Fixture {
  explicit Copy(const std::string& from) : Fixture(from) {
    const int fd = ::open(database.c_str(), O_RDONLY);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (!synced) {
      const std::string error = systemError("fsync " + database);
      if (fd >= 0) ::close(fd);
      throw std::runtime_error(error);
    }
    ::close(fd);
  }
};

// Every executable's samples and the floor's are taken in turn, so that a change in the
// machine's load shows in every row alike.
int run(long long rows, int samples, const std::vector<std::string>& programs) {
  const std::string self = selfExecutable();
  const std::chrono::seconds limit = velmor::bench::limitFor(rows);

  // The database every sample starts from; the statements are captured on a small one of the
  // same kind, where every table read has rows, so that the rows read are told from all rows.
  t::TempFolder books;
  const std::string database = books.file("books.fdb");
  const std::string small = books.file("small.fdb");
  t::createFixtureDatabase(database);
  t::createFixtureDatabase(small);
  if (rows > 0) {
    velmor::bench::describeBooks(rows);
    std::fflush(stdout);
    velmor::bench::fillBooks(database, rows);
    velmor::bench::fillBooks(small, std::min(rows, 2000LL));
  }
  std::vector<Statement> firstStatements, rerunStatements;
  captureStatements(small, firstStatements, rerunStatements);
  const std::string firstFile = books.file("first.sql");
  const std::string rerunFile = books.file("rerun.sql");
  writeStatements(firstFile, firstStatements);
  writeStatements(rerunFile, rerunStatements);

  std::vector<std::vector<Sample>> first(programs.size()), rerun(programs.size());
  std::vector<Sample> firstFloor, rerunFloor;
  for (int i = 0; i < samples; ++i) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      Copy copy(database);
      first[p].push_back(start({programs[p], copy.database}, kUpgradePauseMs, limit));
      rerun[p].push_back(start({programs[p], copy.database}, kUpgradePauseMs, limit));
    }
    Copy copy(database);
    firstFloor.push_back(start({self, "--replay", firstFile, copy.database}, 0, limit));
    rerunFloor.push_back(start({self, "--replay", rerunFile, copy.database}, 0, limit));
    std::printf("sample %d: first run %.0f ms, floor %.0f ms; re-run %.0f ms, floor %.0f ms\n",
                i + 1, first[0].back().wallMs, firstFloor.back().wallMs, rerun[0].back().wallMs,
                rerunFloor.back().wallMs);
    std::fflush(stdout);
  }

  const double firstMs = median(firstFloor, &Sample::wallMs);
  const double rerunMs = median(rerunFloor, &Sample::wallMs);
  std::printf("Velmor whole-process benchmark: `velmor PATH` without a screen\n");
  std::printf("database of %.0f MB (the fixture with %lld rows of books), median of %d samples\n",
              static_cast<double>(std::filesystem::file_size(database)) / 1e6, rows, samples);
  std::printf("times in ms, the 200 ms pause subtracted from velmor's\n");
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::printf("  [%zu] %s\n", p + 1, programs[p].c_str());
  }
  std::printf("  %-30s %8s %8s %6s %8s %8s %9s\n", "", "wall", "cpu", "lines", "peak MiB",
              "max MiB", "wall/floor");
  for (std::size_t p = 0; p < programs.size(); ++p) {
    const std::string name = "first run, velmor [" + std::to_string(p + 1) + "]";
    printRow(name.c_str(), first[p], firstMs);
  }
  printRow("first run floor, one connection", firstFloor, firstMs);
  for (std::size_t p = 0; p < programs.size(); ++p) {
    const std::string name = "re-run, velmor [" + std::to_string(p + 1) + "]";
    printRow(name.c_str(), rerun[p], rerunMs);
  }
  printRow("re-run floor, one connection", rerunFloor, rerunMs);
  printReads("first run", firstStatements);
  printReads("re-run", rerunStatements);
  return 0;
}

int usage(const char* self) {
  std::fprintf(stderr, "usage: %s [--rows N] [samples] [velmor executable...]\n", self);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--replay") return replay(argv[2], argv[3]);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const long long rows = velmor::bench::takeRows(arguments, 0);
    const int samples = arguments.empty() ? 5 : std::atoi(arguments[0].c_str());
    if (samples < 1) return usage(argv[0]);
    std::vector<std::string> programs;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
      // Absolute: every sample runs in a working folder of its own.
      char* resolved = ::realpath(arguments[i].c_str(), nullptr);
      if (resolved == nullptr) throw std::runtime_error(systemError(arguments[i]));
      programs.push_back(resolved);
      std::free(resolved);
    }
    if (programs.empty()) programs.push_back(t::velmorExecutable());
    return run(rows, samples, programs);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "process_bench: %s\n", error.what());
    return usage(argv[0]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "process_bench: %s\n", error.what());
    return 1;
  }
}
