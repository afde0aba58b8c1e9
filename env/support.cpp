// Settings file and paths, the log file and the batch runner: everything of the support unit
// that touches the working folder's files.
#include "env/support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "env/group.h"
#include "env/owned_fd.h"
#include "env/platform.h"
#include "env/signals.h"

extern char** environ;

namespace velmor::env {

std::string libpath;
std::string libstate;

namespace {

const char* const kSettingsFile = "connection.ini";
const char* const kSettingsCopy = "connection.rad";
const char* const kSettingsDemo = "connection.demo";
const char* const kLogFile = "log.txt";
const char* const kLibState = "Podeseno";
// Names the interpreter's lifeline (see runbatch), and where it finds it.
const char* const kLifelineVariable = "VELMOR_CMD_LIFELINE";
constexpr int kLifelineDescriptor = 3;
// Names the descriptor from which the interpreter reads the batch file this runner wrote.
const char* const kBatchVariable = "VELMOR_CMD_BATCH";
constexpr int kBatchDescriptor = 4;
// Names the descriptor on which the interpreter holds the read end of its command's standard
// error (see runInterpreter).
const char* const kErrorsVariable = "VELMOR_CMD_ERRORS";
constexpr int kErrorsDescriptor = 5;
constexpr int kLastDescriptor = kErrorsDescriptor;

// The working folder as a message shows it; never raises, since it serves a failure's report.
std::string folderShown() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "(putanja nepoznata)";
    buffer.resize(buffer.size() * 2);
  }
  return db::escapeControlCharacters(buffer.data());
}

// The batch runner could not start its command interpreter ("start") or prepare its start.
[[noreturn]] void fail(const std::string& what, const std::string& program, int error) {
  const std::string name = db::escapeControlCharacters(program);
  const std::string reason = std::strerror(error);
  if (what == "start") {
    throw IoError("Program " + name + " koji izvršava " + kBatchFile +
                  " nije mogao da se pokrene: " + reason + ". Program " +
                  platform::kCommandInterpreter + " mora da bude u istom folderu kao velmor.");
  }
  throw IoError("Pokretanje programa " + name + " nije moglo da se pripremi: " + reason +
                ". Pokrenite Velmor ponovo.");
}

// A file of the working folder that could not be written: which one, where, the system's
// reason and what the user can do. A file that could not be created there, or a file system
// mounted read-only, means that the folder itself takes no writes.
[[noreturn]] void failWrite(const std::string& name, int error, bool creating) {
  const std::string folder = folderShown();
  const std::string reason = std::strerror(error);
  const bool refused = error == EACCES || error == EPERM;
  if (error == EROFS || (refused && creating)) {
    throw IoError("U radni folder " + folder + " ne može da se upisuje: fajl " + name +
                  (creating ? " nije mogao da se napravi (" : " nije mogao da se upiše (") +
                  reason +
                  "). Pokrenite Velmor iz foldera u koji sme da upisuje ili mu dajte pravo upisa "
                  "u ovaj folder.");
  }
  std::string advice = "Proverite taj fajl i disk, pa pokrenite Velmor ponovo.";
  if (refused) {
    advice = "Dajte Velmoru pravo upisa u taj fajl ili ga pokrenite iz drugog foldera.";
  } else if (error == EISDIR) {
    advice = "Na mestu tog fajla je folder: uklonite ga ili mu promenite ime.";
  } else if (error == ENOSPC || error == EDQUOT) {
    advice = "Oslobodite prostor na disku, pa pokrenite Velmor ponovo.";
  }
  throw IoError("Fajl " + name + " u radnom folderu " + folder +
                " nije mogao da se upiše: " + reason + ". " + advice);
}

// A replacement is removed when it could not be written whole.
[[noreturn]] void failWriting(const std::string& name, int error, bool append) {
  if (!append) ::unlink(name.c_str());
  failWrite(name, error, false);
}

[[noreturn]] void failRead(const std::string& name, int error) {
  const std::string advice = error == EACCES || error == EPERM
                                 ? "Dajte Velmoru pravo čitanja tog fajla."
                                 : "Proverite taj fajl i disk, pa pokrenite Velmor ponovo.";
  throw IoError("Fajl " + name + " u radnom folderu " + folderShown() +
                " nije mogao da se pročita: " + std::strerror(error) + ". " + advice);
}

// Writes the whole text; append keeps what the file holds, otherwise it is replaced. A
// replacement that cannot be written whole is removed: a half-written settings file would be
// read as valid by the next run.
void writeTextFile(const std::string& name, const std::string& text, bool append) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat info;
    // No file to be seen there: the open was to create it.
    failWrite(name, error, ::lstat(name.c_str(), &info) != 0);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      failWriting(name, error, append);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) failWriting(name, errno, append);
}

std::string crlfText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Lines end at CR LF, LF or CR, as a text file reader takes them.
std::vector<std::string> readLines(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failRead(name, errno);
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      failRead(name, error);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) failRead(name, errno);

  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string lineOf(const std::vector<std::string>& lines, std::size_t number) {
  return number <= lines.size() ? lines[number - 1] : std::string();
}

struct Candidates {
  std::string library;
  std::string database;
  std::string demo;
};

// The four existence tests, always in this order; the one under DATA wins.
void probeFolder(Candidates& candidates) {
  std::string library = inWorkingFolder(platform::kClientLibraryFile);
  if (fileExists(library)) candidates.library = library;
  std::string database = inWorkingFolder("knjig.fdb");
  if (fileExists(database)) candidates.database = database;
  std::string demo = inWorkingFolder("demo.fdb");
  if (fileExists(demo)) candidates.demo = demo;
  std::string data = inWorkingFolder(std::string("DATA") + platform::kPathSeparator + "knjig.fdb");
  if (fileExists(data)) candidates.database = data;
}

// The settings files hold one path a line, and a reader ends a line at CR as at LF: a path
// with either would be read back split, the client library taken for the database. Refused
// before anything is written. Every path written is the working folder's, with a name of ours.
void refuseWhatSettingsCannotHold(const Candidates& candidates) {
  for (const std::string* path : {&candidates.library, &candidates.database, &candidates.demo}) {
    if (path->find_first_of("\r\n") == std::string::npos) continue;
    throw IoError(std::string("Fajl ") + kSettingsFile +
                  " nije napravljen: putanja radnog foldera " + folderShown() +
                  " sadrži prelom reda (\\x0a ili \\x0d), a u " + kSettingsFile +
                  " svaka putanja mora da stane u jedan red. Ništa nije upisano. Pokrenite "
                  "Velmor iz foldera čija putanja nema prelom reda.");
  }
}

// creationLine, when given, goes to the log file once the paths are known to fit.
void writeSettingsFiles(const Candidates& candidates, const std::string& creationLine = {}) {
  refuseWhatSettingsCannotHold(candidates);
  if (!creationLine.empty()) writelog(creationLine);
  std::string settings = crlfText({candidates.library, candidates.database, candidates.database});
  writeTextFile(kSettingsFile, settings, false);
  writeTextFile(kSettingsCopy, settings, false);
  writeTextFile(kSettingsDemo, crlfText({candidates.library, candidates.demo, candidates.demo}),
                false);
}

std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

std::string workingFolder() {
  std::vector<char> buffer(PATH_MAX);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      throw IoError(std::string("Putanja radnog foldera ne može da se utvrdi: ") +
                    std::strerror(errno) + ". Pokrenite Velmor iz foldera koji postoji.");
    }
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

std::string inWorkingFolder(const std::string& name) {
  std::string folder = workingFolder();
  // At the root the folder already ends in the separator.
  if (folder == platform::kPathSeparator) return folder + name;
  return folder + platform::kPathSeparator + name;
}

bool fileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string adminPassword() { return setting("ISC_PASSWORD", "lodgepine"); }
std::string accessCode() { return setting("VELMOR_ACCESS_CODE", "418"); }
std::string masterPassword() { return setting("VELMOR_MASTERPWD", "90586"); }

namespace {

std::string settingsFileDatabase() {
  std::vector<std::string> lines = readLines(kSettingsFile);
  std::string database = lineOf(lines, 2);
  if (!database.empty() && database[0] == '>') database.erase(0, 1);
  return database;
}

}  // namespace

std::string con_database() {
  Candidates candidates;
  probeFolder(candidates);
  if (!fileExists(kSettingsFile)) writeSettingsFiles(candidates);
  std::string database;
  if (fileExists(kSettingsFile)) database = settingsFileDatabase();
  writelog("con_database()  -->  " + db::escapeControlCharacters(database));
  return database;
}

std::string settingsDatabase() {
  return fileExists(kSettingsFile) ? settingsFileDatabase() : con_database();
}

std::string con_lib() {
  if (libstate == kLibState) return libpath;
  std::string fallback = inWorkingFolder(platform::kClientLibraryFile);
  Candidates candidates{fallback, inWorkingFolder("knjig.fdb"), ""};
  probeFolder(candidates);
  if (!fileExists(kSettingsFile)) {
    writeSettingsFiles(candidates, "con_lib()  -->  Kreira   connection.ini   ");
  }
  std::string path;
  if (fileExists(kSettingsFile)) {
    std::vector<std::string> lines = readLines(kSettingsFile);
    path = lineOf(lines, 1);
    writelog("con_lib ****** vec postoji  connection.ini    " + db::escapeControlCharacters(path) +
             "   " + db::escapeControlCharacters(lineOf(lines, 2)));
  }
  if (!fileExists(path)) path = fallback;
  libpath = path;
  libstate = kLibState;
  return path;
}

void resetLibCacheForTests() {
  libpath.clear();
  libstate.clear();
}

void writelog(const std::string& message) {
  // Date, time and milliseconds from one clock reading.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  int milliseconds = static_cast<int>(now.tv_nsec / 1000000);

  std::string line = db::formatDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  line += " - ";
  line += db::formatTime(local.tm_hour, local.tm_min, local.tm_sec);
  line += "(Ms: " + std::to_string(milliseconds) + ":) (full) >";
  // As given: a statement's line break stays one, as in the log list. Text from outside the
  // program is escaped by whoever puts it into a message.
  line += message;
  line += "\r\n";
  writeTextFile(kLogFile, line, true);
}

namespace {

// velmor-cmd beside the running executable; else VELMOR_CMD; else a name for the PATH search.
std::string commandInterpreter(bool& searchPath) {
  searchPath = false;
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n > 0) {
    std::string self(buffer.data(), static_cast<std::size_t>(n));
    std::string beside = self.substr(0, self.rfind('/') + 1) + platform::kCommandInterpreter;
    if (fileExists(beside) && ::access(beside.c_str(), X_OK) == 0) return beside;
  }
  const char* configured = std::getenv("VELMOR_CMD");
  if (configured != nullptr && *configured != '\0') return configured;
  searchPath = true;
  return platform::kCommandInterpreter;
}

// The child starts with no signal blocked and the stop signals at their default action (those
// ignored when this program started stay ignored), whatever this process does with its own (the
// window takes them on a thread of its own), and leads a process group of its own: what the
// interpreter started can be ended with it.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    check(::posix_spawnattr_init(&attributes_));
    try {
      short flags = POSIX_SPAWN_SETPGROUP;
      check(signals::prepare(attributes_, flags));
      check(::posix_spawnattr_setpgroup(&attributes_, 0));
      check(::posix_spawnattr_setflags(&attributes_, flags));
    } catch (...) {
      ::posix_spawnattr_destroy(&attributes_);
      throw;
    }
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  static void check(int error) {
    if (error != 0) fail("prepare the start of", platform::kCommandInterpreter, error);
  }
  posix_spawnattr_t attributes_;
};

}  // namespace

void waitWhileAnswering(int milliseconds, const std::function<void()>& whileWaiting) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    db::throwIfStopRequested();
    if (whileWaiting) whileWaiting();
    const auto now = Clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(end - now, std::chrono::milliseconds(10)));
  }
}

namespace {

// Both ends of a pipe, closed when the object goes.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
      fail("prepare the start of", platform::kCommandInterpreter, errno);
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

class FileActions {
 public:
  FileActions() {
    // These calls return their error; errno is not theirs.
    if (const int error = ::posix_spawn_file_actions_init(&actions_); error != 0) {
      fail("prepare the start of", platform::kCommandInterpreter, error);
    }
  }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Copies of descriptors above a limit, closed when the object goes.
class HighDescriptors {
 public:
  HighDescriptors() = default;
  ~HighDescriptors() {
    for (int fd : copies_) ::close(fd);
  }
  HighDescriptors(const HighDescriptors&) = delete;
  HighDescriptors& operator=(const HighDescriptors&) = delete;
  int above(int fd, int limit) {
    if (fd > limit) return fd;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, limit + 1);
    if (copy < 0) fail("prepare the start of", platform::kCommandInterpreter, errno);
    copies_.push_back(copy);
    return copy;
  }

 private:
  std::vector<int> copies_;
};

// What the command writes to its standard error, kept up to a limit (its last part wins).
void collect(int fd, std::string& text) {
  constexpr std::size_t kLimit = 64 * 1024;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kLimit) text.erase(0, text.size() - kLimit);
  }
}

}  // namespace

namespace {

int runInterpreter(int batch, const Environment& extraEnvironment,
                   const std::function<void()>& whileWaiting, std::string* errors,
                   const BatchFiles& files);

// "a.bat" made anew, a file of its own (another program's "a.bat" of the same name is not
// written into), with the command in it; open for reading from its first byte. Only its owner
// may read or write it, whatever the umask: another user who could write into it between its
// creation and the interpreter's read would choose the command.
int writeBatchFile(const std::string& command) {
  const std::string text = command + "\r\n";
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    // Another program's "a.bat" goes; it keeps the file it opened, we write one of our own.
    if (::unlink(kBatchFile) != 0 && errno != ENOENT) failWrite(kBatchFile, errno, false);
    fd = ::open(kBatchFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) failWrite(kBatchFile, errno, true);
  }
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      failWriting(kBatchFile, error, false);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    const int error = errno;
    ::close(fd);
    failWriting(kBatchFile, error, false);
  }
  return fd;
}

// "a.bat" goes only while it is still the file this runner wrote.
void removeBatchFile(int fd) {
  struct stat own {};
  struct stat named {};
  if (::fstat(fd, &own) == 0 && ::lstat(kBatchFile, &named) == 0 && own.st_dev == named.st_dev &&
      own.st_ino == named.st_ino) {
    ::unlink(kBatchFile);
  }
  ::close(fd);
}

}  // namespace

InterpreterKilled::InterpreterKilled(int signal, std::string errors)
    : std::runtime_error("Program " + std::string(platform::kCommandInterpreter) +
                         " je završen signalom " + std::to_string(signal) + " (" +
                         db::escapeControlCharacters(::strsignal(signal)) +
                         ") pre kraja svoje naredbe; ono što je pokrenuo je zaustavljeno."),
      signal_(signal),
      errors_(std::move(errors)) {}

int runbatch(const std::string& command, const Environment& extraEnvironment,
             const std::function<void()>& whileWaiting, std::string* errors,
             const BatchFiles& files) {
  // A stop starts no further command.
  db::throwIfStopRequested();
  const int batch = writeBatchFile(command);
  try {
    waitWhileAnswering(200, whileWaiting);
  } catch (...) {
    removeBatchFile(batch);
    throw;
  }
  try {
    const int status = runInterpreter(batch, extraEnvironment, whileWaiting, errors, files);
    removeBatchFile(batch);
    return status;
  } catch (const db::Interrupted&) {
    removeBatchFile(batch);
    throw;
  } catch (const InterpreterKilled&) {
    removeBatchFile(batch);
    throw;
  } catch (...) {
    // A command that could not start leaves "a.bat" in the working folder.
    ::close(batch);
    throw;
  }
}

namespace {

// How long the interpreter has to end once asked before its group is killed. It passes the request
// on once its program can hear it and kills that program past the grace of its own: this one is
// longer, so that it kills only an interpreter that does not answer.
constexpr auto kInterpreterGrace = group::kHearing + group::kGrace + std::chrono::seconds(2);
// How long the group's last process may take to go once the interpreter has been waited for.
constexpr auto kGroupGone = std::chrono::seconds(2);

// Runs whileWaiting at most every 10 ms: the window answers while a wait lasts.
class Answering {
 public:
  explicit Answering(const std::function<void()>& whileWaiting) : whileWaiting_(whileWaiting) {}
  void operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (!whileWaiting_ || now - last_ < std::chrono::milliseconds(10)) return;
    whileWaiting_();
    last_ = now;
  }

 private:
  const std::function<void()>& whileWaiting_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Ends the interpreter and what it runs. The interpreter is asked through its lifeline, which no
// signal setting of the caller's can silence; it asks its program in turn and kills it past its
// grace. Only an interpreter that does not answer gets its group killed. meanwhile runs about
// every millisecond of the wait. True, with its status, when the interpreter was waited for.
bool endInterpreter(pid_t pid, Pipe& lifeline, int& status, bool waitFailed,
                    const std::function<void()>& meanwhile) {
  using Clock = std::chrono::steady_clock;
  lifeline.closeWrite();
  bool waited = false;
  const auto asked = Clock::now();
  while (!waitFailed && Clock::now() - asked < kInterpreterGrace) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) {
      waited = done == pid;
      break;
    }
    meanwhile();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!waited) {
    group::kill({pid, true, 0});
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return waited;
}

// What the interpreter's group still runs once the interpreter is gone (it was killed, or it
// crashed, before its program ended) is asked to end and killed past the grace, as the
// interpreter itself would have done. Then, until the last of them is gone, it may hold what it
// had open: gbak, the database.
void endWhatIsLeft(pid_t pid, const std::function<void()>& meanwhile) {
  const group::Target left{pid, true, 0};
  if (!group::running(left)) return;
  group::end(
      left, group::kGrace, [&] { return !group::running(left); }, meanwhile);
  const auto gone = std::chrono::steady_clock::now() + kGroupGone;
  while (group::running(left) && std::chrono::steady_clock::now() < gone) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int runInterpreter(int batch, const Environment& extraEnvironment,
                   const std::function<void()>& whileWaiting, std::string* errors,
                   const BatchFiles& files) {
  // The child's environment: ours, with the extra names replacing any of the same name.
  // The interpreter's lifeline: the read end of a pipe whose only write end is ours. It reads
  // end of file as soon as this process is gone, however it ended, from its first instant on.
  Pipe lifeline;
  Pipe errorPipe;
  const OwnedFd nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (nowhere.get() < 0) fail("prepare the start of", platform::kCommandInterpreter, errno);
  Environment added = extraEnvironment;
  added.emplace_back(kLifelineVariable, std::to_string(kLifelineDescriptor));
  added.emplace_back(kBatchVariable, std::to_string(kBatchDescriptor));
  added.emplace_back(kErrorsVariable, std::to_string(kErrorsDescriptor));
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    bool replaced = false;
    for (const auto& [name, value] : added) {
      if (text.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) entries.push_back(text);
  }
  for (const auto& [name, value] : added) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  bool searchPath = false;
  std::string program = commandInterpreter(searchPath);
  std::string argument0 = platform::kCommandInterpreter;
  std::string argument1 = kBatchFile;
  char* argv[] = {argument0.data(), argument1.data(), nullptr};
  pid_t pid = 0;
  {
    SpawnAttributes attributes;
    FileActions actions;
    // The error pipe becomes standard error, the lifeline descriptor 3, the batch file 4, the
    // error pipe's read end 5 (the interpreter holds it, so that a command asked to end once
    // this process is gone can still write why, instead of being killed by a broken pipe), and
    // nothing else of ours goes along: the engine's descriptors (the database file and its
    // locks) would keep the database open in the interpreter and in gbak. What the command
    // writes to standard output (gbak's names of tables and the like, from the database) is
    // nobody's to read: it would reach the terminal, or mix with the log lines, unescaped.
    std::vector<std::pair<int, int>> descriptors = {{nowhere.get(), STDOUT_FILENO},
                                                    {errorPipe.write, STDERR_FILENO},
                                                    {lifeline.read, kLifelineDescriptor},
                                                    {batch, kBatchDescriptor},
                                                    {errorPipe.read, kErrorsDescriptor}};
    if (files.standardInput >= 0) descriptors.emplace_back(files.standardInput, STDIN_FILENO);
    // A source among the targets (this process started without a standard descriptor) would be
    // overwritten by an earlier move before its own: such a source is moved up first.
    HighDescriptors high;
    for (auto& [from, to] : descriptors) from = high.above(from, kLastDescriptor);
    for (const auto& [from, to] : descriptors) {
      if (const int error = ::posix_spawn_file_actions_adddup2(actions.get(), from, to);
          error != 0) {
        fail("prepare the start of", program, error);
      }
    }
    if (const int error =
            ::posix_spawn_file_actions_addclosefrom_np(actions.get(), kLastDescriptor + 1);
        error != 0) {
      fail("prepare the start of", program, error);
    }
    int error = searchPath ? ::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(),
                                            argv, envp.data())
                           : ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(),
                                           argv, envp.data());
    if (error != 0) fail("start", program, error);
  }
  lifeline.closeRead();
  errorPipe.closeWrite();
  ::fcntl(errorPipe.read, F_SETFL, O_NONBLOCK);
  std::string errorText;

  int status = 0;
  bool ended = false;
  bool stopped = false;
  Answering answer(whileWaiting);
  const auto meanwhile = [&] {
    collect(errorPipe.read, errorText);
    answer();
  };
  for (;;) {
    collect(errorPipe.read, errorText);
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ended = true;
      break;
    }
    const bool waitFailed = done < 0 && errno != EINTR;
    stopped = db::stopRequested();
    if (waitFailed || stopped) {
      // The interpreter and what it runs (gbak). A wait that failed leaves nothing running
      // behind the caller's back either.
      ended = endInterpreter(pid, lifeline, status, waitFailed, meanwhile);
      break;
    }
    answer();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  endWhatIsLeft(pid, meanwhile);
  collect(errorPipe.read, errorText);
  if (errors != nullptr) *errors = errorText;

  if (stopped) throw db::Interrupted();
  if (ended && WIFSIGNALED(status)) throw InterpreterKilled(WTERMSIG(status), errorText);
  if (!ended) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

}  // namespace velmor::env
