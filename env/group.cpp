#include "env/group.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmor::group {

namespace {

using Clock = std::chrono::steady_clock;

struct Process {
  pid_t id = 0;
  std::chrono::nanoseconds age{0};
};

std::chrono::nanoseconds sinceBoot() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// What /proc/ID/stat says of a process: its state, its group and its age; nothing when it is gone.
struct Stat {
  char state = '?';
  pid_t group = 0;
  std::chrono::nanoseconds age{0};
};

std::optional<Stat> readStat(pid_t id) {
  const std::string path = "/proc/" + std::to_string(id) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string text(buffer, static_cast<std::size_t>(n));
  // The name in parentheses may hold blanks and parentheses of its own: the fields follow the
  // last one.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return std::nullopt;
  std::vector<std::string> fields;  // from the state on: state ppid pgrp ... starttime is 20th
  std::size_t at = close + 2;
  while (at < text.size() && fields.size() < 20) {
    const std::size_t blank = text.find(' ', at);
    fields.push_back(text.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
    if (blank == std::string::npos) break;
    at = blank + 1;
  }
  if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
  Stat stat;
  stat.state = fields[0][0];
  stat.group = static_cast<pid_t>(std::strtol(fields[2].c_str(), nullptr, 10));
  static const long ticks = ::sysconf(_SC_CLK_TCK);
  const long long started = std::strtoll(fields[19].c_str(), nullptr, 10);
  stat.age =
      sinceBoot() - std::chrono::nanoseconds(started * 1000000000LL / (ticks > 0 ? ticks : 100));
  return stat;
}

// A process that has ended runs no more, reaped or not.
bool hasEnded(const Stat& stat) {
  return stat.state == 'Z' || stat.state == 'X' || stat.state == 'x';
}

// The target's processes that still run, the spared one excepted.
std::vector<Process> members(const Target& target) {
  std::vector<Process> found;
  if (!target.group) {
    const std::optional<Stat> stat = readStat(target.id);
    if (target.id != target.spared && stat && !hasEnded(*stat))
      found.push_back({target.id, stat->age});
    return found;
  }
  // Nothing of the group is left, not even a process that has ended unreaped.
  if (::kill(-target.id, 0) != 0 && errno == ESRCH) return found;
  DIR* folder = ::opendir("/proc");
  if (folder == nullptr) return found;
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    if (id <= 0 || *end != '\0' || id == target.spared) continue;
    const std::optional<Stat> stat = readStat(static_cast<pid_t>(id));
    if (stat && !hasEnded(*stat) && stat->group == target.id) {
      found.push_back({static_cast<pid_t>(id), stat->age});
    }
  }
  ::closedir(folder);
  return found;
}

void signalAll(const Target& target, int number) {
  if (target.group && target.spared == 0) {
    ::kill(-target.id, number);
    return;
  }
  for (const Process& process : members(target)) ::kill(process.id, number);
}

}  // namespace

bool running(const Target& target) { return !members(target).empty(); }

bool ended(pid_t id) {
  if (id <= 0 || (::kill(id, 0) != 0 && errno == ESRCH)) return true;
  const std::optional<Stat> stat = readStat(id);
  return stat && hasEnded(*stat);
}

void kill(const Target& target) {
  if (target.group && target.spared == 0) {
    ::kill(-target.id, SIGKILL);
    return;
  }
  // One by one, the spared one left out: what forks meanwhile is found on the next round.
  for (int round = 0; round < 100; ++round) {
    const std::vector<Process> left = members(target);
    if (left.empty()) return;
    for (const Process& process : left) ::kill(process.id, SIGKILL);
  }
}

bool end(const Target& target, Clock::duration grace, const std::function<bool()>& ended,
         const std::function<void()>& meanwhile) {
  const auto wait = [&](Clock::time_point until) {
    while (Clock::now() < until) {
      if (ended()) return true;
      if (meanwhile) meanwhile();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ended();
  };
  // A program asked in its first moments would not hear it: it is asked once it can.
  std::chrono::nanoseconds youngest = kHearing;
  for (const Process& process : members(target)) youngest = std::min(youngest, process.age);
  if (youngest < kHearing && wait(Clock::now() + (kHearing - youngest))) return true;
  signalAll(target, SIGTERM);
  if (wait(Clock::now() + grace)) return true;
  kill(target);
  return false;
}

}  // namespace velmor::group
