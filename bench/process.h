// A whole process timed from outside: started, reaped, its wall time, CPU time and peak
// memory, and killed when it outlives its limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace velmor::bench {

struct Finished {
  int status = -1;  // the exit status; 128 + the signal for a process a signal ended
  double wallMs = 0;
  double cpuMs = 0;
  double peakMiB = 0;
};

// This process's environment with the NAME=value entries of extra in place of any of that
// name, and without the names in drop.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& extra,
                                                const std::vector<std::string>& drop = {}) {
  const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = nameOf(*entry);
    bool skip = false;
    for (const std::string& other : extra) skip = skip || nameOf(other) == name;
    for (const std::string& other : drop) skip = skip || other == name;
    if (!skip) environment.push_back(*entry);
  }
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

// Runs command (a program looked up on PATH when its name has no slash) in the current folder
// with standard output and error into the files named, and waits for its end: polled every
// millisecond, as Velmor's batch runner polls its commands. Past the limit it is ended and an
// error raised.
inline Finished runTimed(const std::vector<std::string>& command,
                         const std::vector<std::string>& environment, const std::string& outFile,
                         const std::string& errFile, std::chrono::seconds limit) {
  std::vector<char*> argv, envp;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> entries = environment;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point begin = Clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("Cannot start " + command[0] + ": " + std::strerror(spawned));
  }
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    }
    if (Clock::now() - begin > limit) {
      // Asked first: an engine killed in the middle of its work can leave the engine's shared
      // locks of this machine held.
      ::kill(pid, SIGTERM);
      const Clock::time_point asked = Clock::now();
      while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() - asked > std::chrono::seconds(30)) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, &status, 0);
          break;
        }
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
      }
      throw std::runtime_error(command[0] + " did not end within " + std::to_string(limit.count()) +
                               " s");
    }
    const timespec pause{0, 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  Finished finished;
  finished.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  finished.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  finished.peakMiB = usage.ru_maxrss / 1024.0;
  return finished;
}

}  // namespace velmor::bench
