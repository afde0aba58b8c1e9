// velmor-cmd FILE: runs each line of FILE as one command, without a shell. Words are split at
// blanks, a double-quoted run is one word; del/erase, copy, rename/ren/move and mklink /H are
// built in, any other first word starts that program. No pipes, redirections, variables or
// chaining, so a path inside a command can never become a command of its own.
//
// Started by velmor, it is handed a lifeline: the read end of a pipe whose only write end
// velmor holds. When velmor ends, however it ends (kill -9 included), even before the
// interpreter has read its first line, the pipe reads end of file, and the interpreter ends
// and takes what it runs (gbak) with it; velmor closes it to ask for that too, a way no signal
// setting of its caller's can silence. SIGTERM, SIGINT and SIGHUP end it as well, unless they
// were ignored when it started (they then stay ignored, in what it runs too). What it runs is
// asked to end first and killed only when it has not ended after a grace (env/group.h); then
// the interpreter ends by the signal that ended it (the lifeline's end counts as SIGHUP).
// Meanwhile it holds the read end of its programs' standard error, so that what they write as
// they end never meets a broken pipe (which would kill them as abruptly). It is also handed the
// file velmor wrote, open, and reads that rather than the name: another velmor in the same
// folder may write its own FILE meanwhile.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env/group.h"
#include "env/signals.h"

extern char** environ;

namespace {

using Words = std::vector<std::string>;

int complain(const std::string& text) {
  std::cerr << "velmor-cmd: " << text << "\n";
  return 1;
}

std::string reason(int error) { return std::strerror(error); }

// The program that runs now and whether the interpreter is ending; the ending is decided on
// the watching thread, the programs are started and waited for on the main one.
std::mutex state;
pid_t running = 0;
int endingBy = 0;

// Started as the leader of a process group of its own (as velmor starts it), the interpreter
// reaches everything its programs started in turn through the group.
bool leadsGroup() { return ::getpgrp() == ::getpid(); }

// The read end of the running program's standard error, held for the program that started the
// interpreter; -1 when it gave none.
int errorsHeld = -1;

// Reads away what the program writes to its standard error once nobody else will: a program
// asked to end says why, and must neither block on a full pipe nor die of a broken one.
void drainErrors() {
  if (errorsHeld < 0) return;
  char buffer[4096];
  while (::read(errorsHeld, buffer, sizeof buffer) > 0) {
  }
}

// Ends as a program ended by the signal, once what it ran is reaped: its starter, or a shell,
// sees which one (128 + its number), and that the command did not end by itself.
[[noreturn]] void endBy(int number) {
  ::signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(number);
  ::_exit(128 + number);
}

[[noreturn]] void waitForTheEnd() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Ends the interpreter and what it runs: the program (with everything of the interpreter's group,
// when it leads one) is asked to end, and killed when it has not ended after the grace; the
// interpreter itself is spared, reaps the program on its main thread and ends with 128 + number.
// starterGone: the program that started the interpreter has ended, and reads nothing any more.
// Never returns.
[[noreturn]] void endEverything(int number, bool starterGone) {
  if (starterGone && errorsHeld >= 0) ::fcntl(errorsHeld, F_SETFL, O_NONBLOCK);
  pid_t child = 0;
  {
    std::lock_guard<std::mutex> lock(state);
    endingBy = number;
    child = running;
    // Nothing runs: nothing to wait for. Held, the lock keeps a program from starting now.
    if (child == 0) endBy(number);
  }
  const bool leads = leadsGroup();
  const velmor::group::Target target{leads ? ::getpid() : child, leads, ::getpid()};
  // Until running is cleared the child is not reaped, so its number cannot name another process.
  velmor::group::end(
      target, velmor::group::kGrace,
      [] {
        std::lock_guard<std::mutex> lock(state);
        return running == 0;
      },
      [starterGone] {
        if (starterGone) drainErrors();
      });
  // The main thread reaps it and ends the interpreter.
  waitForTheEnd();
}

// The lifeline's write end is closed: the program that started the interpreter is gone.
bool lifelineCut(int fd) {
  pollfd wait{fd, POLLIN, 0};
  int ready = 0;
  while ((ready = ::poll(&wait, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready != 0;  // end of file, a hang-up, or an error: nothing more will come
}

// Watches for a stop signal and for the lifeline's end, on a thread of its own. Why the
// interpreter must not run: the program that started it has already ended, or nothing could be
// watched; empty when it may.
std::string followStarter() {
  // Blocked before any thread starts, so that only the watcher takes them; the programs started
  // get them back (startProgram).
  const int error = velmor::signals::takeOver();
  if (error != 0) return "cannot watch for signals: " + reason(error);
  const sigset_t heard = velmor::signals::heard();
  const int signals = ::signalfd(-1, &heard, SFD_CLOEXEC);
  if (signals < 0) return "cannot watch for signals: " + reason(errno);
  int fd = -1;
  if (const char* lifeline = std::getenv("VELMOR_CMD_LIFELINE")) {
    fd = std::atoi(lifeline);
    ::unsetenv("VELMOR_CMD_LIFELINE");
    if (fd <= STDERR_FILENO || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || lifelineCut(fd)) {
      return "the program that started velmor-cmd has ended";
    }
  }
  if (const char* errors = std::getenv("VELMOR_CMD_ERRORS")) {
    const int held = std::atoi(errors);
    ::unsetenv("VELMOR_CMD_ERRORS");
    if (held > STDERR_FILENO && ::fcntl(held, F_SETFD, FD_CLOEXEC) == 0) errorsHeld = held;
  }
  std::thread([signals, fd] {
    pollfd watched[2] = {{signals, POLLIN, 0}, {fd, POLLIN, 0}};
    // Without a lifeline (started by hand) only the signals are watched.
    const nfds_t count = fd >= 0 ? 2 : 1;
    for (;;) {
      if (::poll(watched, count, -1) < 0) continue;
      if (watched[0].revents != 0) {
        signalfd_siginfo info{};
        if (::read(signals, &info, sizeof info) == sizeof info) {
          endEverything(static_cast<int>(info.ssi_signo), false);
        }
      }
      if (count == 2 && watched[1].revents != 0) endEverything(SIGHUP, true);
    }
  }).detach();
  return {};
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Puts a file's content, or a folder's entries, on the disk: a rename or link that a power
// cut keeps must not point at data the cut lost.
int flush(const std::string& path, bool folder) {
  int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Words splitWords(const std::string& line) {
  Words words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

int removeFiles(const Words& words) {
  int status = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (::unlink(words[i].c_str()) != 0 && errno != ENOENT) {
      status = complain("cannot delete " + words[i] + ": " + reason(errno));
    }
  }
  return status;
}

// Copies the content; the destination is replaced and keeps the source's permission bits when
// it is created. On failure returns the error and leaves no partial new file behind.
int copyContent(const std::string& source, const std::string& target, std::string& failure) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    failure = "cannot read " + source + ": " + reason(errno);
    return 1;
  }
  struct stat from;
  struct stat to;
  int status = ::fstat(in, &from) == 0 ? 0 : errno;
  if (status == 0 && S_ISDIR(from.st_mode)) status = EISDIR;
  if (status != 0) {
    failure = "cannot read " + source + ": " + reason(status);
    ::close(in);
    return 1;
  }
  bool existed = ::stat(target.c_str(), &to) == 0;
  if (existed && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
    failure = "cannot copy " + source + " onto itself";
    ::close(in);
    return 1;
  }
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, from.st_mode & 07777);
  if (out < 0) {
    failure = "cannot write " + target + ": " + reason(errno);
    ::close(in);
    return 1;
  }
  char buffer[1 << 16];
  int error = 0;
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      failure = "cannot read " + source + ": " + reason(error);
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        error = errno;
        failure = "cannot write " + target + ": " + reason(error);
        break;
      }
      done += w;
    }
    if (error != 0) break;
  }
  ::close(in);
  if (error == 0 && ::fsync(out) != 0) {
    error = errno;
    failure = "cannot write " + target + ": " + reason(error);
  }
  if (::close(out) != 0 && error == 0) {
    error = errno;
    failure = "cannot write " + target + ": " + reason(error);
  }
  if (error != 0) {
    if (!existed) ::unlink(target.c_str());
    return 1;
  }
  return 0;
}

int copyFile(const Words& words) {
  Words files;
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (lower(words[i]) != "/y") files.push_back(words[i]);
  }
  if (files.size() != 2) return complain("copy needs a source and a destination");
  std::string failure;
  if (copyContent(files[0], files[1], failure) != 0) return complain(failure);
  return 0;
}

// rename/ren take the new name beside the source when it has no folder (a full path is allowed
// too) and never replace an existing file; move takes the destination as given and replaces
// it. Both only rename: a copy could write over a file that shares the data of another name.
int moveFile(const Words& words, bool isRename) {
  if (words.size() != 3) return complain(words[0] + " needs a source and a destination");
  const std::string& source = words[1];
  std::string target = words[2];
  if (isRename && target.find('/') == std::string::npos) {
    std::size_t slash = source.rfind('/');
    if (slash != std::string::npos) target = source.substr(0, slash + 1) + target;
  }
  struct stat info;
  if (::lstat(source.c_str(), &info) != 0) {
    return complain("cannot move " + source + ": " + reason(errno));
  }
  const bool regularFile = S_ISREG(info.st_mode);
  if (isRename && ::lstat(target.c_str(), &info) == 0) {
    return complain("cannot rename " + source + ": " + target + " exists");
  }
  if (regularFile) {
    if (int error = flush(source, false); error != 0) {
      return complain("cannot move " + source + ": " + reason(error));
    }
  }
  if (::rename(source.c_str(), target.c_str()) != 0) {
    return complain("cannot move " + source + " to " + target + ": " + reason(errno));
  }
  int error = flush(folderOf(target), true);
  if (error == 0 && folderOf(target) != folderOf(source)) error = flush(folderOf(source), true);
  if (error != 0) {
    return complain("cannot move " + source + " to " + target + ": " + reason(error));
  }
  return 0;
}

// mklink /H LINK TARGET: a second name for the file, on the disk once the command ends.
int linkFile(const Words& words) {
  if (words.size() != 4 || lower(words[1]) != "/h")
    return complain("mklink needs /H, a link and a target");
  const std::string& link = words[2];
  const std::string& target = words[3];
  if (::link(target.c_str(), link.c_str()) != 0) {
    return complain("cannot link " + link + " to " + target + ": " + reason(errno));
  }
  if (int error = flush(folderOf(link), true); error != 0) {
    return complain("cannot link " + link + " to " + target + ": " + reason(error));
  }
  return 0;
}

bool isExecutableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

int startProgram(const Words& words) {
  std::string program = words[0];
  bool searchPath = false;
  if (program.find('/') == std::string::npos) {
    // The working folder first, then PATH.
    if (isExecutableFile(program)) {
      program = "./" + program;
    } else {
      searchPath = true;
    }
  }
  std::vector<std::string> arguments = words;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The program gets the stop signals as a program started from a shell would: unblocked, with
  // their default action, or ignored when they were ignored here at start.
  posix_spawnattr_t attributes;
  int error = ::posix_spawnattr_init(&attributes);
  if (error != 0) {
    complain("cannot start " + words[0] + ": " + reason(error));
    return 126;
  }
  short flags = 0;
  error = velmor::signals::prepare(attributes, flags);
  if (error == 0) error = ::posix_spawnattr_setflags(&attributes, flags);
  pid_t pid = 0;
  if (error == 0) {
    // Started under the lock: an ending decided meanwhile finds it running, or none started.
    std::lock_guard<std::mutex> lock(state);
    if (endingBy != 0) endBy(endingBy);
    error = searchPath
                ? ::posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ)
                : ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    if (error == 0) running = pid;
  }
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    complain("cannot start " + words[0] + ": " + reason(error));
    return error == ENOENT ? 127 : 126;
  }
  // Waited for without being reaped first: until running is cleared, its process id stays its
  // own, and a kill on the watching thread cannot reach another process that took the number.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) return complain("cannot wait for " + words[0] + ": " + reason(errno));
  }
  int ending = 0;
  {
    std::lock_guard<std::mutex> lock(state);
    running = 0;
    ending = endingBy;
  }
  // Reaped before the interpreter ends, so that nothing of the group outlives it.
  int status = 0;
  int waitError = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno == EINTR) continue;
    waitError = errno;
    break;
  }
  // Asked to end: the interpreter ends too, and starts nothing more.
  if (ending != 0) endBy(ending);
  if (waitError != 0) return complain("cannot wait for " + words[0] + ": " + reason(waitError));
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

int runLine(const std::string& line, int previous) {
  Words words = splitWords(line);
  if (words.empty()) return previous;
  std::string name = lower(words[0]);
  if (name == "del" || name == "erase") return removeFiles(words);
  if (name == "copy") return copyFile(words);
  if (name == "rename" || name == "ren") return moveFile(words, true);
  if (name == "move") return moveFile(words, false);
  if (name == "mklink") return linkFile(words);
  return startProgram(words);
}

// The batch file: from the descriptor the starter names (the very file it wrote, whatever
// became of the name since), or by its name when started by hand.
bool readBatch(const char* name, std::string& text) {
  int fd = -1;
  const char* given = std::getenv("VELMOR_CMD_BATCH");
  if (given != nullptr) {
    fd = std::atoi(given);
    ::unsetenv("VELMOR_CMD_BATCH");
    if (fd <= STDERR_FILENO || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
      complain(std::string("cannot read ") + name + ": " + reason(EBADF));
      return false;
    }
  } else {
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      complain(std::string("cannot read ") + name + ": " + reason(errno));
      return false;
    }
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      complain(std::string("cannot read ") + name + ": " + reason(errno));
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return complain("usage: velmor-cmd FILE");
  if (const std::string why = followStarter(); !why.empty()) return complain(why);
  std::string text;
  if (!readBatch(argv[1], text)) return 1;
  int status = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    status = runLine(line, status);
  }
  return status;
}
