#include "tests/support/testing.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "db/fb.h"
#include "env/group.h"
#include "env/support.h"

extern char** environ;

namespace velmor::testing {

// Embedded engine, system client library, SYSDBA.
std::unique_ptr<db::Connection> connect(const std::string& path) {
  auto connection = std::make_unique<db::Connection>();
  connection->properties.push_back("codepage=UTF8");
  connection->database = path;
  connection->password = env::adminPassword();
  connection->user = "SYSDBA";
  connection->protocol = "firebird-2.5";
  connection->connect();
  return connection;
}

namespace {

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

bool anyRow(const std::string& path, const std::string& select) {
  return !rows(path, select).empty();
}

std::string trimmed(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// This process's owner file /tmp/velmor-owner-<process id>-XXXXXX, locked while the process
// lives (closed on exec: a program a test starts does not hold it). The lock is on a file of its
// own, never on a folder a test works in: the engine locks the files it opens, and a test may
// open its folder as a database.
struct OwnerFile {
  std::string path;
  int lock = -1;
};
OwnerFile& ownerFile() {
  static OwnerFile* owner = [] {
    auto* made = new OwnerFile;  // still there for the last removal
    std::string path = "/tmp/velmor-owner-" + std::to_string(::getpid()) + "-XXXXXX";
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return made;
    if (::flock(fd, LOCK_EX) != 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return made;
    }
    made->path = path;
    made->lock = fd;
    return made;
  }();
  return *owner;
}

// The process id in a name velmor-<kind>-<process id>-XXXXXX of makeOwnedFolder; 0 for any
// other name.
pid_t ownerOf(const std::string& name) {
  static const std::regex ours("velmor-(test|lock|tmp|screen|owner)-([0-9]{1,9})-[A-Za-z0-9]{6}");
  std::smatch match;
  if (!std::regex_match(name, match, ours)) return 0;
  return static_cast<pid_t>(std::stol(match[2].str()));
}

// Folders of each test process, shared with what it starts, set before anything reads them;
// removed when the process ends.
//
// The embedded engine keeps mutexes shared between processes in its lock folder. A program that
// runs the engine, killed while it holds one, leaves it held, and every later start of the
// engine on that folder waits for ever. Tests kill such programs on purpose: each test process,
// and what it starts, keeps its lock files in a folder of its own, so that a wedge stays there.
//
// The temporary folder (TMPDIR) takes what the toolkit and the libraries put there, such as the
// toolkit's runtime folder where none is set: nothing of a run stays in /tmp. It is open to
// every user as /tmp is, for the programs that tests run as another user.
class OwnFolders {
 public:
  OwnFolders() {
    removeLeftFolders();
    lock_ = own("lock", "FIREBIRD_LOCK");
    temporary_ = own("tmp", "TMPDIR");
    if (!temporary_.empty()) ::chmod(temporary_.c_str(), 01777);
  }
  ~OwnFolders() {
    for (const std::string& path : {lock_, temporary_}) {
      if (!path.empty()) removeOwnedFolder(path);
    }
    removeLeftFolders();
    if (ownerFile().lock >= 0) ::unlink(ownerFile().path.c_str());
  }
  OwnFolders(const OwnFolders&) = delete;
  OwnFolders& operator=(const OwnFolders&) = delete;

 private:
  // Without the folder the variable stays as it was (the engine's default lock folder).
  static std::string own(const std::string& kind, const char* variable) {
    try {
      const std::string path = makeOwnedFolder(kind);
      ::setenv(variable, path.c_str(), 1);
      return path;
    } catch (const std::runtime_error&) {
      return {};
    }
  }
  std::string lock_;
  std::string temporary_;
};

const OwnFolders ownFolders;

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string makeOwnedFolder(const std::string& kind) {
  ownerFile();
  std::string path = "/tmp/velmor-" + kind + "-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) throw std::runtime_error(systemError("mkdtemp"));
  return path;
}

void removeOwnedFolder(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

namespace {

// The socket file of an X server of the test's, killed with it: removed when nothing listens.
void removeLeftSocket(const std::string& screenFolder) {
  std::ifstream file(screenFolder + "/display");
  std::string number;
  if (!std::getline(file, number) || number.empty() ||
      number.find_first_not_of("0123456789") != std::string::npos) {
    return;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = "/tmp/.X11-unix/X" + number;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return;
  if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno == ECONNREFUSED) {
    ::unlink(socketPath.c_str());
  }
  ::close(probe);
}

}  // namespace

// The folders of a process are left when the process named in them is gone and nothing holds
// its owner file: a process of that number in another process namespace sharing this /tmp
// holds it, and a process that got the number anew keeps them until a later look.
void removeLeftFolders() {
  DIR* tmp = ::opendir("/tmp");
  if (tmp == nullptr) return;
  std::map<pid_t, std::vector<std::string>> left;
  while (const dirent* entry = ::readdir(tmp)) {
    const pid_t owner = ownerOf(entry->d_name);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    left[owner].push_back(std::string("/tmp/") + entry->d_name);
  }
  ::closedir(tmp);
  for (auto& [owner, paths] : left) {
    // Its owner file goes last, held until then.
    std::stable_partition(paths.begin(), paths.end(), [](const std::string& path) {
      return path.find("/velmor-owner-") == std::string::npos;
    });
    std::vector<int> held;
    bool lives = false;
    for (const std::string& path : paths) {
      if (path.find("/velmor-owner-") == std::string::npos) continue;
      const int lock = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (lock < 0) continue;
      held.push_back(lock);
      if (::flock(lock, LOCK_EX | LOCK_NB) != 0) lives = true;
    }
    for (const std::string& path : paths) {
      struct stat info {};
      if (lives || ::lstat(path.c_str(), &info) != 0 || info.st_uid != ::geteuid()) continue;
      if (path.find("/velmor-screen-") != std::string::npos) removeLeftSocket(path);
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    for (int lock : held) ::close(lock);
  }
}

TempFolder::TempFolder() {
  char current[PATH_MAX];
  if (::getcwd(current, sizeof current) == nullptr) throw std::runtime_error(systemError("getcwd"));
  previous_ = current;
  path_ = makeOwnedFolder("test");
  if (::chdir(path_.c_str()) != 0) throw std::runtime_error(systemError("chdir " + path_));
}

TempFolder::~TempFolder() {
  if (::chdir(previous_.c_str()) != 0) {
    // The folder is removed all the same; the process keeps a working folder that is gone.
    std::fprintf(stderr, "%s\n", systemError("chdir " + previous_).c_str());
  }
  removeOwnedFolder(path_);
  // The child of a death test run in this test is gone by now.
  removeLeftFolders();
}

// ---------------------------------------------------------------------------------------------

// A test's database is written without waiting for the disk (forced writes off): no test
// outlives a crash of its machine, and on a machine busy with other rebuilds each synchronous
// page write waits its turn at the disk, of some fifteen thousand in an upgrade. A database on a
// server stays as the server made it.
void createEmptyDatabase(const std::string& path) {
  db::createDatabase(path, "", "SYSDBA", env::adminPassword());
  if (path.find(':') != std::string::npos) return;
  ProcessResult async;
  try {
    async = runProcess("gfix", {"-write", "async", "-user", "SYSDBA", path});
  } catch (const std::runtime_error&) {
    return;  // no gfix here: written as the engine writes by default
  }
  if (async.status != 0) {
    throw std::runtime_error("gfix -write async " + path + " failed: " + async.out + async.err);
  }
}

void createFixtureDatabase(const std::string& path) {
  createEmptyDatabase(path);
  runScript(path, readFile(VELMOR_FIXTURE_SQL));
}

void runScript(const std::string& path, const std::string& script) {
  auto connection = connect(path);
  std::istringstream input(script);
  std::string line, statement;
  int lineNumber = 0, firstLine = 0;
  auto run = [&] {
    try {
      connection->executeDirect(statement);
    } catch (const db::Error& error) {
      throw std::runtime_error("Script statement at line " + std::to_string(firstLine) +
                               " failed:\n" + statement + "\n" + error.what());
    }
    statement.clear();
  };
  while (std::getline(input, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string bare = trimmed(line);
    if (bare.empty() || bare.rfind("--", 0) == 0) continue;
    if (statement.empty()) {
      firstLine = lineNumber;
    } else {
      statement += "\n";
    }
    statement += line;
    if (bare.back() == ';') {
      statement.erase(statement.find_last_of(';'));
      run();
    }
  }
  if (!trimmed(statement).empty()) run();
}

void exec(const std::string& path, const std::string& sql) { connect(path)->executeDirect(sql); }

std::vector<std::vector<std::string>> rows(const std::string& path, const std::string& select) {
  auto connection = connect(path);
  db::Query query(connection.get());
  query.addSql(select);
  query.open();
  std::vector<std::vector<std::string>> result;
  for (; !query.eof(); query.next()) {
    std::vector<std::string> row;
    for (int i = 0; i < query.fieldCount(); ++i) row.push_back(query.fieldText(i));
    result.push_back(std::move(row));
  }
  return result;
}

std::string value(const std::string& path, const std::string& select) {
  auto all = rows(path, select);
  if (all.empty()) return "<no row>";
  return all.front().empty() ? std::string() : all.front().front();
}

bool relationExists(const std::string& path, const std::string& name) {
  return anyRow(path, "SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = " + literal(name));
}

bool generatorExists(const std::string& path, const std::string& name) {
  return anyRow(path, "SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = " + literal(name));
}

bool triggerExists(const std::string& path, const std::string& name) {
  return anyRow(path, "SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = " + literal(name));
}

bool indexExists(const std::string& path, const std::string& name) {
  return anyRow(path, "SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = " + literal(name));
}

bool columnExists(const std::string& path, const std::string& table, const std::string& column) {
  return anyRow(path, "SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = " +
                          literal(table) + " AND RDB$FIELD_NAME = " + literal(column));
}

long long generatorValue(const std::string& path, const std::string& name) {
  std::string quotedName = "\"";
  for (char c : name) {
    quotedName += c;
    if (c == '"') quotedName += '"';
  }
  quotedName += "\"";
  return std::stoll(value(path, "SELECT GEN_ID(" + quotedName + ", 0) FROM RDB$DATABASE"));
}

namespace {

std::string typeText(int type, int subType, int precision, int scale, const std::string& length) {
  auto exact = [&](const char* plain, int defaultPrecision) -> std::string {
    if (subType == 0 && scale == 0) return plain;
    std::string kind = subType == 2 ? "DECIMAL" : "NUMERIC";
    return kind + "(" + std::to_string(precision != 0 ? precision : defaultPrecision) + "," +
           std::to_string(-scale) + ")";
  };
  switch (type) {
    case 7:
      return exact("SMALLINT", 4);
    case 8:
      return exact("INTEGER", 9);
    case 16:
      return exact("BIGINT", 18);
    case 10:
      return "FLOAT";
    case 27:
      return "DOUBLE PRECISION";
    case 12:
      return "DATE";
    case 13:
      return "TIME";
    case 35:
      return "TIMESTAMP";
    case 14:
      return "CHAR(" + length + ")";
    case 37:
      return "VARCHAR(" + length + ")";
    case 261:
      return "BLOB SUB_TYPE " + std::to_string(subType);
    case 23:
      return "BOOLEAN";
    default:
      return "TYPE " + std::to_string(type);
  }
}

int number(const std::string& text) { return text.empty() ? 0 : std::stoi(text); }

}  // namespace

std::vector<ColumnInfo> columns(const std::string& path, const std::string& table) {
  auto all = rows(path,
                  "SELECT TRIM(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, "
                  "f.RDB$FIELD_PRECISION, f.RDB$FIELD_SCALE, "
                  "COALESCE(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH), "
                  "COALESCE(rf.RDB$DEFAULT_SOURCE, f.RDB$DEFAULT_SOURCE), "
                  "COALESCE(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0), TRIM(co.RDB$COLLATION_NAME), "
                  "f.RDB$COMPUTED_SOURCE "
                  "FROM RDB$RELATION_FIELDS rf "
                  "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                  "LEFT JOIN RDB$COLLATIONS co ON co.RDB$COLLATION_ID = rf.RDB$COLLATION_ID "
                  "AND co.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID "
                  "WHERE rf.RDB$RELATION_NAME = " +
                      literal(table) + " ORDER BY rf.RDB$FIELD_POSITION");
  std::vector<ColumnInfo> result;
  for (const auto& row : all) {
    ColumnInfo column;
    column.name = row[0];
    column.type = typeText(number(row[1]), number(row[2]), number(row[3]), number(row[4]), row[5]);
    column.defaultSource = trimmed(row[6]);
    column.notNull = number(row[7]) != 0;
    column.collation = row[8];
    column.computedSource = trimmed(row[9]);
    result.push_back(std::move(column));
  }
  return result;
}

// ---------------------------------------------------------------------------------------------

void writeSettings(const std::string& database, const std::string& library) {
  writeFile("connection.ini", library + "\r\n" + database + "\r\n" + database + "\r\n");
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string readProcFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) text.clear();
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool processRuns(pid_t pid) { return velmor::group::running({pid, false, 0}); }

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot write " + path);
  out << content;
  if (!out.flush()) throw std::runtime_error("Cannot write " + path);
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> crlfLines(const std::string& path) {
  std::string content = readFile(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = content.find("\r\n", start);
    if (end == std::string::npos) {
      if (start < content.size()) lines.push_back(content.substr(start));
      break;
    }
    lines.push_back(content.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

void installRebuildTools() {
  std::filesystem::create_symlink(kSystemGbak, "gbak");
  std::filesystem::create_symlink(kSystemClientLibrary, "libfbclient.so");
}

ino_t fileInode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string velmorExecutable() { return VELMOR_BIN_DIR "/velmor"; }
std::string commandInterpreterExecutable() { return VELMOR_BIN_DIR "/velmor-cmd"; }
std::string rebuildDriverExecutable() { return VELMOR_BIN_DIR "/tests/velmor-rebuild"; }

// ---------------------------------------------------------------------------------------------

namespace {

// This process's environment with the NAME=value entries added, replacing any of that name.
std::vector<std::string> environmentWith(const std::vector<std::string>& extraEnvironment) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const std::string& extra : extraEnvironment) {
      if (extra.substr(0, extra.find('=')) == name) replaced = true;
    }
    if (!replaced) environment.push_back(text);
  }
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  return environment;
}

}  // namespace

pid_t spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extraEnvironment,
                   const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes) {
  std::vector<std::string> environment = environmentWith(extraEnvironment);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  int error = ::posix_spawnp(&pid, program.c_str(), actions, attributes, argv.data(), envp.data());
  if (error != 0) throw std::runtime_error("Cannot start " + program + ": " + std::strerror(error));
  return pid;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& extraEnvironment) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error(systemError("pipe"));
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error(systemError("pipe"));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  pid_t pid = 0;
  try {
    pid = spawnProcess(program, arguments, extraEnvironment, &actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);

  ProcessResult result;
  // Both pipes are drained together so that a child filling one of them never blocks.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

ProcessResult runCommand(const Command& command) {
  return runProcess(command.program, command.arguments, command.environment);
}

Immutable::Immutable(std::string path) : path_(std::move(path)) {
  try {
    const ProcessResult made = runProcess("chattr", {"+i", path_});
    if (made.status != 0) refusal_ = "chattr +i refused: " + trimmed(made.err);
  } catch (const std::runtime_error& error) {
    refusal_ = error.what();  // no chattr here
  }
}

Immutable::~Immutable() {
  if (made()) runProcess("chattr", {"-i", path_});
}

Obstacle::Obstacle(Command run, std::unique_ptr<Immutable> held)
    : run_(std::move(run)), held_(std::move(held)) {}

Obstacle Obstacle::refused(std::string why) {
  Obstacle obstacle;
  obstacle.refusal_ = std::move(why);
  return obstacle;
}

Obstacle onImmutable(const std::string& file, const Command& command) {
  auto held = std::make_unique<Immutable>(file);
  if (!held->made()) return Obstacle::refused(held->refusal());
  return Obstacle(command, std::move(held));
}

namespace {

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The command started by the wrapper; an entry of the command's environment wins over the
// wrapper's of that name.
Command withProgram(const Command& wrapper, const Command& command) {
  Command wrapped{wrapper.program, wrapper.arguments, command.environment};
  wrapped.arguments.push_back(command.program);
  wrapped.arguments.insert(wrapped.arguments.end(), command.arguments.begin(),
                           command.arguments.end());
  for (const std::string& entry : wrapper.environment) {
    const bool named =
        std::any_of(command.environment.begin(), command.environment.end(),
                    [&](const std::string& own) { return nameOf(own) == nameOf(entry); });
    if (!named) wrapped.environment.push_back(entry);
  }
  return wrapped;
}

// The wrapper is tried on a program that does nothing first: a wrapper that fails then is this
// machine's refusal, told apart from the failure of the program it runs.
std::string refusalOf(const Command& wrapper, const std::string& program) {
  ProcessResult tried;
  try {
    tried = runCommand(withProgram(wrapper, Command{"true", {}, {}}));
  } catch (const std::runtime_error& error) {
    return error.what();  // no such wrapper here
  }
  if (tried.status != 0) {
    const std::string why = trimmed(tried.err);
    return why.empty() ? "exit status " + std::to_string(tried.status) : why;
  }
  // A program given by path must also be one that the wrapper's user may start.
  if (program.find('/') != std::string::npos &&
      runCommand(withProgram(wrapper, Command{"test", {"-x", program}, {}})).status != 0) {
    return "it may not start " + program;
  }
  return {};
}

}  // namespace

Obstacle onReadOnlyFolder(const std::string& folder, const Command& command) {
  char current[PATH_MAX];
  if (::getcwd(current, sizeof current) == nullptr) throw std::runtime_error(systemError("getcwd"));
  // The working folder is looked up again once the mount is made, in case the mount covers it.
  const Command wrapper{
      "unshare",
      {"--mount", "--propagation", "private", "sh", "-c",
       "mount -o bind,ro \"$0\" \"$0\" && cd \"$1\" && shift && exec \"$@\"", folder, current},
      {}};
  const std::string refusal = refusalOf(wrapper, command.program);
  if (!refusal.empty()) {
    return Obstacle::refused("no read-only mount in a mount namespace of its own here: " + refusal);
  }
  return Obstacle(withProgram(wrapper, command));
}

namespace {

const passwd* nobody() { return ::getpwnam("nobody"); }

}  // namespace

Obstacle asNobody(const Command& command, const std::string& scratch) {
  if (::geteuid() != 0) {
    return Obstacle::refused("only root can run a program as another user; this test runs as uid " +
                             std::to_string(::geteuid()));
  }
  const passwd* user = nobody();
  if (user == nullptr) return Obstacle::refused("this machine has no user nobody");
  const std::string lockFolder = scratch + "/nobody-lock";
  const std::string runtimeFolder = scratch + "/nobody-runtime";
  ::mkdir(lockFolder.c_str(), 0777);
  if (::chmod(lockFolder.c_str(), 0777) != 0) throw std::runtime_error(systemError(lockFolder));
  // The toolkit wants a runtime folder that only its user may enter.
  ::mkdir(runtimeFolder.c_str(), 0700);
  if (::chown(runtimeFolder.c_str(), user->pw_uid, user->pw_gid) != 0) {
    return Obstacle::refused(systemError("cannot hand " + runtimeFolder + " to the user nobody"));
  }
  const Command wrapper{"setpriv",
                        {"--reuid=" + std::to_string(user->pw_uid),
                         "--regid=" + std::to_string(user->pw_gid), "--clear-groups"},
                        {"FIREBIRD_LOCK=" + lockFolder, "XDG_RUNTIME_DIR=" + runtimeFolder}};
  const std::string refusal = refusalOf(wrapper, command.program);
  if (!refusal.empty()) return Obstacle::refused("no run as the user nobody here: " + refusal);
  return Obstacle(withProgram(wrapper, command));
}

std::string giveToNobody(const std::string& path) {
  const passwd* user = nobody();
  if (user == nullptr) return "this machine has no user nobody";
  if (::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
    return systemError("cannot hand " + path + " to the user nobody");
  }
  return {};
}

// ---------------------------------------------------------------------------------------------

void RecordingWindow::logLine(const std::string& text) {
  lines.push_back(text);
  events.push_back("line:" + text);
}

void RecordingWindow::clearLog() {
  lines.clear();
  events.push_back("clear");
}

void RecordingWindow::logColor(int red, int green, int blue) {
  colors.push_back({red, green, blue});
  events.push_back("color:" + std::to_string(red) + "," + std::to_string(green) + "," +
                   std::to_string(blue));
}

void RecordingWindow::repaintWindow() { ++repaints; }

void RecordingWindow::enableCloseButton() { closeButtonEnabled = true; }

void RecordingWindow::messageBox(const std::string& text) {
  boxes.push_back(text);
  events.push_back("box:" + text);
}

Window::Answer RecordingWindow::question(const std::string& /*caption*/, const std::string& text,
                                         const std::string& /*firstButton*/,
                                         const std::string& /*secondButton*/,
                                         int /*defaultButton*/) {
  questions.push_back(text);
  events.push_back("question:" + text);
  if (answers.empty()) return Answer::None;
  Answer answer = answers.front();
  answers.pop_front();
  return answer;
}

void RecordingWindow::terminate() {
  ++terminations;
  events.push_back("terminate");
}

}  // namespace velmor::testing
