// The whole program as a user starts it: `velmor PATH` without a screen, in a fresh working
// folder with a fresh fixture database, a first run and a re-run, wall time and peak memory of
// the process. The floor is a fresh process too: the same statements replayed over one
// connection, one transaction each, as one isql session would send them. The upgrade's own
// pause (200 ms) is subtracted from the program's time before comparing.
//
//   process_bench [samples] [velmor executable...]     (default 5, the build's velmor)
//
// Several executables (say, two builds) are measured in turn against the same floor.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/hold.h"
#include "app/upgrade.h"
#include "bench/replay.h"
#include "db/fb.h"
#include "env/support.h"
#include "tests/support/testing.h"

extern char** environ;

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
Sample start(const std::vector<std::string>& command, double pauseMs) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM") {
      environment.push_back(text);
    }
  }
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> argv, envp;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "bench.out",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "bench.err",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const Clock::time_point begin = Clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("Cannot start " + command[0] + ": " + std::strerror(spawned));
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error(systemError("wait4"));
  }
  const Clock::time_point end = Clock::now();
  const std::string out = t::readFile("bench.out");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(command[0] + " failed:\n" + t::readFile("bench.err"));
  }
  Sample sample;
  sample.wallMs = std::chrono::duration<double, std::milli>(end - begin).count() - pauseMs;
  sample.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  sample.peakMiB = usage.ru_maxrss / 1024.0;
  sample.lines = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  return sample;
}

// The statements of a first run and of a re-run, as the window's activation sends them.
void captureStatements(std::vector<Statement>& first, std::vector<Statement>& rerun) {
  Fixture fixture;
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

// Each statement as a line "P length" or "D length" (prepared or direct), then its text.
void writeStatements(const std::string& file, const std::vector<Statement>& statements) {
  std::ofstream out(file, std::ios::binary);
  for (const Statement& statement : statements) {
    out << (statement.prepared ? 'P' : 'D') << ' ' << statement.text.size() << '\n'
        << statement.text << '\n';
  }
  if (!out) throw std::runtime_error("Cannot write " + file);
}

std::vector<Statement> readStatements(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<Statement> statements;
  char kind = 0;
  std::size_t length = 0;
  while (in >> kind >> length) {
    in.get();
    Statement statement{std::string(length, '\0'), kind == 'P'};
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

// Every executable's samples and the floor's are taken in turn, so that a change in the
// machine's load shows in every row alike.
int run(int samples, const std::vector<std::string>& programs) {
  const std::string self = selfExecutable();
  std::vector<Statement> firstStatements, rerunStatements;
  captureStatements(firstStatements, rerunStatements);
  t::TempFolder statementsFolder;
  const std::string firstFile = statementsFolder.file("first.sql");
  const std::string rerunFile = statementsFolder.file("rerun.sql");
  writeStatements(firstFile, firstStatements);
  writeStatements(rerunFile, rerunStatements);

  std::vector<std::vector<Sample>> first(programs.size()), rerun(programs.size());
  std::vector<Sample> firstFloor, rerunFloor;
  for (int i = 0; i < samples; ++i) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      Fixture fixture;
      first[p].push_back(start({programs[p], fixture.database}, kUpgradePauseMs));
      rerun[p].push_back(start({programs[p], fixture.database}, kUpgradePauseMs));
    }
    Fixture fixture;
    firstFloor.push_back(start({self, "--replay", firstFile, fixture.database}, 0));
    rerunFloor.push_back(start({self, "--replay", rerunFile, fixture.database}, 0));
  }

  const double firstMs = median(firstFloor, &Sample::wallMs);
  const double rerunMs = median(rerunFloor, &Sample::wallMs);
  std::printf("Velmor whole-process benchmark: `velmor PATH` without a screen\n");
  std::printf("median of %d samples; times in ms, the 200 ms pause subtracted from velmor's\n",
              samples);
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
  std::printf("  statements replayed: %zu (first run), %zu (re-run)\n", firstStatements.size(),
              rerunStatements.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--replay") return replay(argv[2], argv[3]);
    const int samples = argc > 1 ? std::atoi(argv[1]) : 5;
    if (samples < 1) {
      std::fprintf(stderr, "usage: %s [samples] [velmor executable...]\n", argv[0]);
      return 2;
    }
    std::vector<std::string> programs;
    for (int i = 2; i < argc; ++i) {
      // Absolute: every sample runs in a working folder of its own.
      char* resolved = ::realpath(argv[i], nullptr);
      if (resolved == nullptr) throw std::runtime_error(systemError(argv[i]));
      programs.push_back(resolved);
      std::free(resolved);
    }
    if (programs.empty()) programs.push_back(t::velmorExecutable());
    return run(samples, programs);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "process_bench: %s\n", error.what());
    return 1;
  }
}
