// The rebuild while other programs work with the database: programs that write through the
// local server ("localhost:" and the file's path) or open the file directly (the embedded
// engine), started at each step of the rebuild; a program that holds its attachment; a second
// Velmor started meanwhile; files that only bear the names of a rebuild's leftovers; the
// owner, mode and a symbolic link of the database. Each case runs the rebuild in a process of
// its own (velmor-rebuild) on a database big enough that each gbak lasts about a second, with
// a stand-in interpreter that starts the other program around one of the rebuild's commands.
// Whatever the outcome, every change the other program committed is at the path afterwards,
// and none that it did not commit.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env/support.h"
#include "tests/support/child.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kDone = "Rekonstrukcija je završena.";
const std::string kFailed = "Rekonstrukcija nije uspela - baza je ostavljena kakva je bila.";
const std::string kFailedShutDown =
    "Rekonstrukcija nije uspela - baza nije zamenjena, ali je ostala u režimu gašenja.";
const std::string kNotStarted = "Rekonstrukcija nije pokrenuta: ";
const std::string kLeftover = "Ostatak prekinute rekonstrukcije: ";

// Rows of the big table: each gbak of the database lasts about a second.
constexpr int kBigRows = 500000;

bool serverExpected() {
  const char* mark = std::getenv("VELMOR_SERVER_TEST");
  return mark != nullptr && std::string(mark) == "1";
}

// Who else works with the database while it is rebuilt.
enum class Actor {
  None,
  Writer,  // a loop of isql runs, one transaction each, until told to stop
  Once,    // one isql run with one transaction
  Holder,  // one isql session for about twelve seconds: a transaction, a pause, the next one…
  Velmor,  // a second Velmor ("velmor PATH") while one of the rebuild's commands is held back
};
enum class Via { Embedded, Server };
// When it starts: before the rebuild, or right before or right after one of its commands.
// DuringBackup: once gbak has begun to write the backup.
enum class Moment {
  BeforeRebuild,
  BeforeBackup,
  DuringBackup,
  AfterBackup,
  BeforeRestore,
  AfterRestore,
  BeforeSwap,
};
// The database before the rebuild.
enum class Setup {
  Plain,  // owned by root; given to the server's user when a program writes through the server
  OwnedByNobody,           // nobody:nogroup, 0600: the server cannot open it
  OwnedByFirebird,         // firebird:firebird, 0660: the server opens it
  SymbolicLink,            // the path is a link to the file in another folder
  AdminShutDownOlderCopy,  // multi shutdown by an administrator, an older copy as D+"tmp"
  CopyOtherContents,       // D+"tmp" with D's row counts but other values
};
enum class Outcome { Any, Done, Failed, ShutDown, Refused };

struct Case {
  const char* name;
  Actor actor;
  Via via;
  Moment moment;
  Setup setup;
  Outcome outcome;
  // Lines the rebuild says, in this order among its others; "{F}" stands for the database
  // file, and a line ending in "..." is the beginning of one.
  Lines rebuildSays;
  // Lines that a start ("velmor PATH") before the rebuild says; none when there is no start.
  Lines startSays = {};
};

const std::string kOtherProgram =
    "Drugi program je radio sa bazom {F} dok je pravljena rezervna kopija (transakcije ...";
const std::string kNamesLeft =
    kLeftover +
    "{F}tmp postoji, a nema zapisa da ga je napravio Velmor: ostavljen je. Uporedite ga sa "
    "bazom {F} pa ga uklonite ili premestite.";
const std::string kNamesRefused =
    kNotStarted + "fajlovi sa imenima koja rekonstrukcija koristi su ostavljeni.";
const std::string kOpenElsewhere =
    kNotStarted +
    "baza {F} je otvorena u drugom programu; zatvorite ga pa pokrenite rekonstrukciju ponovo.";
const Lines kHeldAfterTheBackup = {
    "Drugi program je otvorio bazu {F} pre nego što ju je rekonstrukcija zauzela posle rezervne "
    "kopije: ...",
    "Baza {F} je ostala u režimu gašenja (single shutdown) jer je drugi program drži "
    "otvorenom: ...",
    "Kada se taj program zatvori, pokrenite Velmor ponovo: vratiće je u rad.", kFailedShutDown};

// One row per case: name, who else works with the database, through what, when it starts, the
// database before, the outcome, what the rebuild says, what a start before it says.
// clang-format off
const Case kCases[] = {
    // Writers from the backup on: a transaction in a gap that gbak or the hold does not cover
    // ends the rebuild; otherwise it replaces the file. Either way nothing committed is lost.
    {"WriterFromTheBackupEmbedded", Actor::Writer, Via::Embedded, Moment::BeforeBackup,
     Setup::Plain, Outcome::Any, {}},
    {"WriterFromTheBackupServer", Actor::Writer, Via::Server, Moment::BeforeBackup,
     Setup::Plain, Outcome::Any, {}},
    {"WriterFromWithinTheBackupEmbedded", Actor::Writer, Via::Embedded, Moment::DuringBackup,
     Setup::Plain, Outcome::Any, {}},
    {"WriterFromWithinTheBackupServer", Actor::Writer, Via::Server, Moment::DuringBackup,
     Setup::Plain, Outcome::Any, {}},
    // From the restore on the original is held: every writer is refused until the swap, and
    // writes again, into the restored file, after it.
    {"WriterFromTheRestoreEmbedded", Actor::Writer, Via::Embedded, Moment::BeforeRestore,
     Setup::Plain, Outcome::Done, {kDone}},
    {"WriterFromTheRestoreServer", Actor::Writer, Via::Server, Moment::BeforeRestore,
     Setup::Plain, Outcome::Done, {kDone}},
    {"WriterFromTheCheckEmbedded", Actor::Writer, Via::Embedded, Moment::AfterRestore,
     Setup::Plain, Outcome::Done, {kDone}},
    {"WriterFromTheCheckServer", Actor::Writer, Via::Server, Moment::AfterRestore,
     Setup::Plain, Outcome::Done, {kDone}},
    {"WriterFromTheSwapEmbedded", Actor::Writer, Via::Embedded, Moment::BeforeSwap,
     Setup::Plain, Outcome::Done, {kDone}},
    {"WriterFromTheSwapServer", Actor::Writer, Via::Server, Moment::BeforeSwap,
     Setup::Plain, Outcome::Done, {kDone}},
    // One transaction in the gaps around gbak: after the shutdown, before gbak attaches; after
    // gbak ends, before the hold. Through the server, the server may still have the file open
    // when gbak or the hold comes: either way the rebuild ends without replacing it.
    {"CommitBeforeTheBackupEmbedded", Actor::Once, Via::Embedded, Moment::BeforeBackup,
     Setup::Plain, Outcome::Failed, {kOtherProgram, kFailed}},
    {"CommitBeforeTheBackupServer", Actor::Once, Via::Server, Moment::BeforeBackup,
     Setup::Plain, Outcome::Failed, {kFailed}},
    {"CommitAfterTheBackupEmbedded", Actor::Once, Via::Embedded, Moment::AfterBackup,
     Setup::Plain, Outcome::Failed, {kOtherProgram, kFailed}},
    {"CommitAfterTheBackupServer", Actor::Once, Via::Server, Moment::AfterBackup,
     Setup::Plain, Outcome::Failed, {"Drugi program je ...", kFailed}},
    // A program that keeps its attachment: from before the rebuild, and from the moment gbak
    // has let the database go, until after the rebuild has given up bringing it online.
    {"HolderFromBeforeTheRebuildEmbedded", Actor::Holder, Via::Embedded, Moment::BeforeRebuild,
     Setup::Plain, Outcome::Refused, {kOpenElsewhere}},
    {"HolderFromBeforeTheRebuildServer", Actor::Holder, Via::Server, Moment::BeforeRebuild,
     Setup::Plain, Outcome::Refused, {kOpenElsewhere}},
    {"HolderFromTheEndOfTheBackupEmbedded", Actor::Holder, Via::Embedded, Moment::AfterBackup,
     Setup::Plain, Outcome::ShutDown, kHeldAfterTheBackup},
    {"HolderFromTheEndOfTheBackupServer", Actor::Holder, Via::Server, Moment::AfterBackup,
     Setup::Plain, Outcome::ShutDown, kHeldAfterTheBackup},
    // A second Velmor while a command runs: before the hold, and after the restore.
    {"SecondVelmorDuringTheBackup", Actor::Velmor, Via::Embedded, Moment::AfterBackup,
     Setup::Plain, Outcome::Done, {kDone}},
    {"SecondVelmorDuringTheRestore", Actor::Velmor, Via::Embedded, Moment::AfterRestore,
     Setup::Plain, Outcome::Done, {kDone}},
    // Files with the leftovers' names, without a record: each stays, and is said.
    {"AdminShutDownWithAnOlderCopy", Actor::None, Via::Embedded, Moment::BeforeRebuild,
     Setup::AdminShutDownOlderCopy, Outcome::Refused, {kNamesLeft, kNamesRefused}, {kNamesLeft}},
    {"CopyWithTheSameCountsOtherContents", Actor::None, Via::Embedded, Moment::BeforeRebuild,
     Setup::CopyOtherContents, Outcome::Refused, {kNamesLeft, kNamesRefused}, {kNamesLeft}},
    // The file at the path keeps its owner, mode and name.
    {"OwnedByNobody0600", Actor::None, Via::Server, Moment::BeforeRebuild,
     Setup::OwnedByNobody, Outcome::Done, {kDone}},
    {"OwnedByFirebird0660", Actor::None, Via::Server, Moment::BeforeRebuild,
     Setup::OwnedByFirebird, Outcome::Done, {kDone}},
    {"SymbolicLinkToAnotherFolder", Actor::None, Via::Embedded, Moment::BeforeRebuild,
     Setup::SymbolicLink, Outcome::Done, {kDone}},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const char* actAt(Moment moment) {
  switch (moment) {
    case Moment::BeforeRebuild:
      return "";
    case Moment::BeforeBackup:
    case Moment::DuringBackup:
      return "before-backup";
    case Moment::AfterBackup:
      return "after-backup";
    case Moment::BeforeRestore:
      return "before-restore";
    case Moment::AfterRestore:
      return "after-restore";
    case Moment::BeforeSwap:
      return "before-swap";
  }
  return "";
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// An expected line matches a line exactly, or its beginning when it ends in "...".
bool matches(const std::string& line, const std::string& expected) {
  if (expected.ends_with("...")) return line.starts_with(expected.substr(0, expected.size() - 3));
  return line == expected;
}

// "" when every expected line is among lines in this order; otherwise the first one missing.
std::string missingInOrder(const Lines& lines, const Lines& expected) {
  auto at = lines.begin();
  for (const std::string& line : expected) {
    while (at != lines.end() && !matches(*at, line)) ++at;
    if (at == lines.end()) return line;
    ++at;
  }
  return {};
}

// log.txt holds each line said after its time stamp and ">"; the engine's own text may follow
// a line in the same entry.
std::string missingInLog(const Lines& expected) {
  const std::string log = t::fileExists("log.txt") ? t::readFile("log.txt") : "";
  for (const std::string& line : expected) {
    if (line.ends_with("...")) {
      if (log.find(">" + line.substr(0, line.size() - 3)) == std::string::npos) return line;
    } else if (log.find(">" + line + "\r\n") == std::string::npos &&
               log.find(">" + line + "\n") == std::string::npos) {
      return line;
    }
  }
  return {};
}

// The line that says how the rebuild ended: the last of its closing lines (the engine's text
// may follow a refusal).
std::string closingLine(const Lines& said) {
  for (auto line = said.rbegin(); line != said.rend(); ++line) {
    if (*line == kDone || *line == kFailed || *line == kFailedShutDown ||
        line->starts_with(kNotStarted)) {
      return *line;
    }
  }
  return {};
}

// What a program said, without gbak's progress lines.
Lines saidLines(const std::string& out) {
  Lines said;
  for (const std::string& line : up::outputLines(out)) {
    if (!line.starts_with("gbak:")) said.push_back(line);
  }
  return said;
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Reads a database that another process may still have open for a moment (the server closes
// a file shortly after its last attachment goes).
template <typename Read>
auto onceFree(Read read) -> decltype(read()) {
  const auto end = std::chrono::steady_clock::now() + 15s;
  for (;;) {
    try {
      return read();
    } catch (const std::exception&) {
      if (std::chrono::steady_clock::now() > end) throw;
    }
    std::this_thread::sleep_for(100ms);
  }
}

int shutdownMode(const std::string& path) {
  return std::stoi(
      onceFree([&] { return t::value(path, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"); }));
}

// Whether the server (running as its own user) opens the file.
bool serverOpens(const std::string& file) {
  try {
    t::value("localhost:" + file, "SELECT 1 FROM RDB$DATABASE");
  } catch (const std::exception&) {
    return false;
  }
  // Until the server has let the file go, no other process opens it.
  shutdownMode(file);
  return true;
}

// Table W: ID -> V.
using Table = std::map<int, std::string>;

Table tableW(const std::string& path) {
  return onceFree([&] {
    Table table;
    for (const auto& row : t::rows(path, "SELECT ID, V FROM W")) table[std::stoi(row[0])] = row[1];
    return table;
  });
}

// Table W after the changes numbered ks: each inserts a row, updates one and deletes one.
Table changed(Table table, const std::set<int>& ks) {
  for (int k : ks) {
    table[10000 + k] = "novi " + std::to_string(k);
    table[k] = "izmena " + std::to_string(k);
    table.erase(500 + k);
  }
  return table;
}

// The rows in which found differs from expected, a few of them.
std::string differences(const Table& expected, const Table& found) {
  std::ostringstream out;
  int shown = 0;
  auto show = [&](int id, const std::string& want, const std::string& got) {
    if (++shown <= 12) out << "  ID " << id << ": expected " << want << ", found " << got << "\n";
  };
  for (const auto& [id, value] : expected) {
    auto other = found.find(id);
    if (other == found.end()) {
      show(id, "'" + value + "'", "no row");
    } else if (other->second != value) {
      show(id, "'" + value + "'", "'" + other->second + "'");
    }
  }
  for (const auto& [id, value] : found) {
    if (!expected.count(id)) show(id, "no row", "'" + value + "'");
  }
  if (shown > 12) out << "  … " << shown - 12 << " more\n";
  return out.str();
}

// The numbers of the changes the other program saw committed.
std::set<int> committed() {
  std::set<int> ks;
  if (!t::fileExists("committed")) return ks;
  std::istringstream in(t::readFile("committed"));
  for (int k = 0; in >> k;) ks.insert(k);
  return ks;
}

struct FileState {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
  long long modified = 0;
  std::string content;
  bool operator==(const FileState&) const = default;
};

FileState stateOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {true, info.st_ino, info.st_size,
          static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
          t::readFile(path)};
}

struct Owner {
  uid_t user = 0;
  gid_t group = 0;
  mode_t mode = 0;
  bool operator==(const Owner&) const = default;
};

Owner ownerOf(const std::string& file) {
  struct stat info {};
  ::lstat(file.c_str(), &info);
  return {info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777)};
}

std::ostream& operator<<(std::ostream& out, const Owner& owner) {
  return out << owner.user << ":" << owner.group << " " << std::oct << owner.mode << std::dec;
}

void give(const std::string& file, const char* user, const char* groupName, mode_t mode) {
  const struct passwd* account = ::getpwnam(user);
  const struct group* team = ::getgrnam(groupName);
  ASSERT_NE(account, nullptr) << user;
  ASSERT_NE(team, nullptr) << groupName;
  ASSERT_EQ(::chown(file.c_str(), account->pw_uid, team->gr_gid), 0);
  ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

void executable(const std::string& path, const std::string& text) {
  t::writeFile(path, text);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

class RebuildWriters : public ::testing::TestWithParam<Case> {
 protected:
  // The fixture's tables, W with rows 1..1000, and a big table: made once, copied per case.
  static const std::string& baseDatabase() {
    if (!base_) {
      base_ = std::make_unique<t::TempFolder>();
      const std::string base = base_->file("base.fdb");
      t::createFixtureDatabase(base);
      t::exec(base, "CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(40))");
      t::exec(base, "CREATE TABLE TEZINA (ID INTEGER NOT NULL PRIMARY KEY, T VARCHAR(60))");
      t::exec(base,
              "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= 1000) DO BEGIN "
              "INSERT INTO W VALUES (:i, 'prvi ' || :i); i = i + 1; END END");
      t::exec(base, "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= " +
                        std::to_string(kBigRows) +
                        ") DO BEGIN INSERT INTO TEZINA VALUES (:i, 'red ' || :i || ' glavne "
                        "knjige preduzeca'); i = i + 1; END END");
      baseFile_ = base;
    }
    return baseFile_;
  }
  static void TearDownTestSuite() { base_.reset(); }

  void TearDown() override {
    // Nothing started for the case outlives it: the programs stop, the held command goes on.
    if (!folder_) return;
    t::writeFile("writer.stop", "");
    t::writeFile("go", "");
    rebuild_.reset();
    for (const std::string program : {"writer", "holder"}) {
      if (!t::fileExists(program + ".pid") || t::fileExists(program + ".done")) continue;
      const pid_t pid = std::atoi(t::readFile(program + ".pid").c_str());
      if (pid > 1) ::kill(-pid, SIGKILL);
    }
    folder_.reset();
  }

  // The scripts the other programs run, writing to target; the stand-in interpreter.
  void writeScripts(const std::string& target) {
    const std::string common =
        "#!/bin/sh\nexport ISC_USER=SYSDBA ISC_PASSWORD='" + velmor::env::adminPassword() +
        "'\n"
        "change() {\n"
        "  echo \"INSERT INTO W VALUES ($((10000 + $1)), 'novi $1'); UPDATE W SET V = 'izmena "
        "$1' WHERE ID = $1; DELETE FROM W WHERE ID = $((500 + $1)); COMMIT;\"\n"
        "}\n";
    const std::string isql = "isql-fb -q -bail -user SYSDBA '" + target + "'";
    // A number is written down only once isql has committed its transaction.
    executable("writer.sh", common +
                                "echo $$ > writer.pid\nk=1\n"
                                "while [ $k -le 500 ] && [ ! -e writer.stop ]; do\n"
                                "  if change $k | " +
                                isql +
                                " >/dev/null 2>>writer.err; then echo $k >> committed; fi\n"
                                "  k=$((k + 1))\n  sleep 0.05\ndone\ntouch writer.done\n");
    executable("once.sh", common + "if change 1 | " + isql +
                              " >/dev/null 2>>once.err; then echo 1 >> committed; fi\n");
    // One session: -bail ends it at the first statement that fails, before its "shell echo".
    executable("holder.sh", common +
                                "echo $$ > holder.pid\nk=1\nwhile [ $k -le 24 ]; do\n"
                                "  change $k\n  echo \"shell echo $k >> committed;\"\n"
                                "  echo 'shell sleep 0.5;'\n  k=$((k + 1))\n"
                                "done | " +
                                isql + " >/dev/null 2>>holder.err\ntouch holder.done\n");
    std::string act = "#!/bin/sh\n";
    switch (GetParam().actor) {
      case Actor::None:
        break;
      case Actor::Writer:
        if (GetParam().moment == Moment::DuringBackup) {
          act +=
              "(\n  i=0\n  while [ ! -s backups.fbknew ] && [ $i -lt 600 ]; do\n"
              "    sleep 0.02\n    i=$((i + 1))\n  done\n"
              "  setsid ./writer.sh </dev/null >/dev/null 2>&1 3>&-\n"
              ") </dev/null >/dev/null 2>&1 3>&- &\n";
        } else {
          act += "setsid ./writer.sh </dev/null >/dev/null 2>&1 3>&- &\n";
        }
        break;
      case Actor::Once:
        act += "./once.sh </dev/null >/dev/null 2>&1 3>&-\n";
        break;
      case Actor::Holder:
        // Returns once the session is attached and has committed its first change.
        act +=
            "setsid ./holder.sh </dev/null >/dev/null 2>&1 3>&- &\n"
            "i=0\nwhile [ ! -s committed ] && [ ! -e holder.done ] && [ $i -lt 600 ]; do\n"
            "  sleep 0.05\n  i=$((i + 1))\ndone\n";
        break;
      case Actor::Velmor:
        // The command is held back until the test has run the second Velmor.
        act +=
            "touch paused\ni=0\nwhile [ ! -e go ] && [ $i -lt 2400 ]; do\n"
            "  sleep 0.05\n  i=$((i + 1))\ndone\n";
        break;
    }
    executable("act.sh", act);
    executable("interpreter",
               "#!/bin/sh\n"
               "case \"$(head -n 1 a.bat)\" in\n"
               "  'gbak -v -t '*) command=backup ;;\n"
               "  'gbak -c '*) command=restore ;;\n"
               "  'mklink '*) command=swap ;;\n"
               "  *) command=other ;;\n"
               "esac\n"
               "if [ \"before-$command\" = \"$ACT_AT\" ]; then ./act.sh; fi\n"
               "'" +
                   t::commandInterpreterExecutable() +
                   "' \"$@\"\n"
                   "status=$?\n"
                   "if [ \"after-$command\" = \"$ACT_AT\" ]; then ./act.sh; fi\n"
                   "exit $status\n");
  }

  std::unique_ptr<t::TempFolder> folder_;
  std::unique_ptr<t::Child> rebuild_;
  static std::unique_ptr<t::TempFolder> base_;
  static std::string baseFile_;
};

std::unique_ptr<t::TempFolder> RebuildWriters::base_;
std::string RebuildWriters::baseFile_;

TEST_P(RebuildWriters, EveryCommittedChangeIsAtThePath) {
  const Case& c = GetParam();
  if (c.via == Via::Server && !serverExpected()) {
    GTEST_SKIP() << "No server test: start a Firebird server with 'bash scripts/server.sh start' "
                    "and set VELMOR_SERVER_TEST=1.";
  }
  const std::string& base = baseDatabase();
  folder_ = std::make_unique<t::TempFolder>();
  // The server runs as its own user: it must reach the folder.
  ASSERT_EQ(::chmod(folder_->path().c_str(), 0755), 0);
  const std::string W = folder_->path();
  const std::string path = W + "/knjig.fdb";  // what the user gives
  std::string file = path;                    // the database file
  if (c.setup == Setup::SymbolicLink) {
    std::filesystem::create_directory(W + "/baze");
    file = W + "/baze/knjig.fdb";
    std::filesystem::create_symlink(file, path);
  }
  std::filesystem::copy_file(base, file);
  t::installRebuildTools();
  t::writeSettings(path);
  if (c.setup == Setup::OwnedByNobody) give(file, "nobody", "nogroup", 0600);
  if (c.setup == Setup::OwnedByFirebird || (c.setup == Setup::Plain && c.via == Via::Server)) {
    give(file, "firebird", "firebird", 0660);
  }
  if (c.setup == Setup::AdminShutDownOlderCopy) {
    std::filesystem::copy_file(file, file + "tmp");
    t::exec(file, "INSERT INTO W VALUES (2001, 'posle kopije')");
    t::exec(file, "DELETE FROM W WHERE ID = 17");
    const t::ProcessResult shut =
        t::runProcess("gfix", {"-shut", "multi", "-force", "0", "-user", "SYSDBA", file});
    ASSERT_EQ(shut.status, 0) << shut.err;
    ASSERT_EQ(shutdownMode(file), 1);
  }
  if (c.setup == Setup::CopyOtherContents) {
    std::filesystem::copy_file(file, file + "tmp");
    t::exec(file + "tmp", "UPDATE W SET V = 'starija ' || ID WHERE ID <= 10");
  }
  if (::testing::Test::HasFatalFailure()) return;
  const bool keepsCopy =
      c.setup == Setup::AdminShutDownOlderCopy || c.setup == Setup::CopyOtherContents;
  auto expand = [&](const Lines& lines) {
    Lines out;
    for (const std::string& line : lines) out.push_back(replaced(line, "{F}", file));
    return out;
  };

  // Before: what the path holds, the copy beside it, the file's owner, who opens it.
  const Table before = tableW(path);
  const Table copyBefore = keepsCopy ? tableW(file + "tmp") : Table{};
  const ino_t copyInode = t::fileInode(file + "tmp");
  const ino_t inodeBefore = t::fileInode(file);
  const Owner ownerBefore = ownerOf(file);
  const int modeBefore = shutdownMode(path);
  const bool checksServer = c.setup == Setup::OwnedByNobody || c.setup == Setup::OwnedByFirebird;
  const bool serverBefore = checksServer && serverOpens(file);
  if (checksServer) {
    ASSERT_EQ(serverBefore, c.setup == Setup::OwnedByFirebird);
  }

  writeScripts(c.via == Via::Server ? "localhost:" + file : path);
  if (::testing::Test::HasFatalFailure()) return;

  if (c.actor == Actor::Holder && c.moment == Moment::BeforeRebuild) {
    const t::ProcessResult started = t::runProcess("./act.sh", {});
    ASSERT_EQ(started.status, 0) << started.err;
    ASSERT_FALSE(committed().empty()) << t::readFile("holder.err");
  }

  // A start before the rebuild, where files with the leftovers' names lie beside the database.
  if (!c.startSays.empty()) {
    const t::ProcessResult start = up::runUnattended(path);
    const Lines said = up::outputLines(start.out);
    std::cout << "[   info   ] the start ended with " << start.status << "; it said first:\n"
              << start.out.substr(0, 600) << "\n"
              << start.err.substr(0, 600) << "\n";
    EXPECT_EQ(missingInOrder(said, expand(c.startSays)), "") << start.out.substr(0, 1200);
    EXPECT_EQ(missingInLog(expand(c.startSays)), "");
    EXPECT_EQ(t::fileInode(file), inodeBefore);
    EXPECT_EQ(t::fileInode(file + "tmp"), copyInode);
    EXPECT_EQ(shutdownMode(path), modeBefore) << "the database was brought online or shut down";
  }

  // The rebuild, in a process of its own.
  rebuild_ = std::make_unique<t::Child>(
      std::string(VELMOR_BIN_DIR) + "/tests/velmor-rebuild", std::vector<std::string>{path},
      std::vector<std::string>{"VELMOR_CMD=" + W + "/interpreter",
                               std::string("ACT_AT=") + actAt(c.moment)},
      "rebuild.out", "rebuild.err");

  if (c.actor == Actor::Velmor) {
    ASSERT_TRUE(
        t::waitUntil([&] { return t::fileExists("paused") || !rebuild_->running(); }, 120s));
    ASSERT_TRUE(t::fileExists("paused")) << t::readFile("rebuild.out");
    const std::string record = file + ".rekonstrukcija";
    const Lines watched = {record, file + "new", W + "/backups.fbknew", W + "/backups.fbk",
                           W + "/connection.ini"};
    std::vector<FileState> states;
    for (const std::string& name : watched) states.push_back(stateOf(name));
    EXPECT_TRUE(states[0].exists) << "no record while the rebuild runs";
    if (c.moment == Moment::AfterRestore) {
      EXPECT_TRUE(states[1].exists && states[3].exists);
    } else {
      EXPECT_TRUE(states[2].exists);
    }

    const t::ProcessResult second = up::runUnattended(path);
    EXPECT_NE(second.status, 0);
    const std::string running = "Rekonstrukcija baze " + file + " je u toku (Velmor, proces " +
                                std::to_string(rebuild_->pid()) +
                                "). Nadgradnja nije pokrenuta; baza nije menjana.";
    EXPECT_EQ(missingInOrder(up::outputLines(second.out), {running}), "")
        << second.out.substr(0, 1200);
    EXPECT_EQ(missingInLog({running}), "");
    for (std::size_t i = 0; i < watched.size(); ++i) {
      EXPECT_TRUE(stateOf(watched[i]) == states[i]) << watched[i] << " was touched";
    }
    EXPECT_EQ(t::fileInode(file), inodeBefore);
    t::writeFile("go", "");
  }

  const std::optional<int> status = rebuild_->waitFor(180s);
  ASSERT_TRUE(status.has_value()) << "the rebuild still runs\n" << t::readFile("rebuild.out");
  const Lines said = saidLines(t::readFile("rebuild.out"));
  const std::string trace = joined(said) + t::readFile("rebuild.err");
  const std::string last = closingLine(said);
  const bool rebuilt = last == kDone;
  const bool leftShutDown = last == kFailedShutDown;
  switch (c.outcome) {
    case Outcome::Any:
      EXPECT_TRUE(rebuilt || leftShutDown || last == kFailed) << trace;
      break;
    case Outcome::Done:
      EXPECT_TRUE(rebuilt) << trace;
      break;
    case Outcome::Failed:
      EXPECT_EQ(last, kFailed) << trace;
      break;
    case Outcome::ShutDown:
      EXPECT_TRUE(leftShutDown) << trace;
      break;
    case Outcome::Refused:
      EXPECT_TRUE(last.starts_with(kNotStarted)) << trace;
      // No command ran.
      for (const std::string& line : said) EXPECT_FALSE(line.starts_with("gbak ")) << line;
      EXPECT_FALSE(t::fileExists(W + "/backups.fbk"));
      break;
  }
  EXPECT_EQ(*status, rebuilt ? 0 : 1) << trace;
  EXPECT_EQ(missingInOrder(said, expand(c.rebuildSays)), "") << trace;
  EXPECT_EQ(missingInLog(expand(c.rebuildSays)), "");

  // The other program goes on after the rebuild, then ends.
  const std::size_t atEnd = committed().size();
  if (c.actor == Actor::Writer) {
    EXPECT_TRUE(t::waitUntil([&] { return committed().size() >= atEnd + 2; }, 30s))
        << "no write reached the database after the rebuild\n"
        << t::readFile("writer.err");
    t::writeFile("writer.stop", "");
    ASSERT_TRUE(t::waitUntil([] { return t::fileExists("writer.done"); }, 30s));
  }
  if (c.actor == Actor::Holder) {
    ASSERT_TRUE(t::waitUntil([] { return t::fileExists("holder.done"); }, 60s));
    EXPECT_EQ(committed().size(), 24u) << "the session ended early\n" << t::readFile("holder.err");
  }
  if (c.actor == Actor::Once) {
    ASSERT_EQ(committed().size(), 1u) << t::readFile("once.err");
  }
  if (c.actor != Actor::None && c.actor != Actor::Velmor) {
    ASSERT_FALSE(committed().empty()) << "the other program never wrote";
  }

  // Left in single shutdown while another program held it: the next start brings it back.
  if (leftShutDown) {
    EXPECT_EQ(shutdownMode(path), 2);
    EXPECT_TRUE(t::fileExists(file + ".rekonstrukcija"));
    const t::ProcessResult next = up::runUnattended(path);
    EXPECT_EQ(next.status, 0) << next.err;
    const Lines online = {kLeftover + "baza " + file + " vraćena u rad."};
    EXPECT_EQ(missingInOrder(up::outputLines(next.out), online), "") << next.out.substr(0, 1200);
    EXPECT_EQ(missingInLog(online), "");
  }

  std::cout << "[   info   ] " << committed().size() << " changes committed, " << atEnd
            << " of them while the rebuild ran; the rebuild said:\n"
            << trace;

  // Every committed change is at the path, and nothing else changed there.
  const std::string lost = differences(changed(before, committed()), tableW(path));
  EXPECT_TRUE(lost.empty()) << "W at the path is not W with the " << committed().size()
                            << " committed changes:\n"
                            << lost;
  EXPECT_EQ(onceFree([&] { return t::value(path, "SELECT COUNT(*) FROM TEZINA"); }),
            std::to_string(kBigRows));
  EXPECT_EQ(shutdownMode(path), c.setup == Setup::AdminShutDownOlderCopy ? 1 : 0);
  if (rebuilt) {
    EXPECT_NE(t::fileInode(file), inodeBefore) << "not the restored file";
  } else {
    EXPECT_EQ(t::fileInode(file), inodeBefore) << "the original was replaced";
  }
  EXPECT_EQ(ownerOf(file), ownerBefore);
  if (checksServer) {
    EXPECT_EQ(serverOpens(file), serverBefore);
  }
  if (c.setup == Setup::SymbolicLink) {
    ASSERT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(std::filesystem::read_symlink(path).string(), file);
  }
  // Both copies are kept where nothing proves one of them redundant.
  if (keepsCopy) {
    ASSERT_EQ(t::fileInode(file + "tmp"), copyInode);
    const std::string changedCopy = differences(copyBefore, tableW(file + "tmp"));
    EXPECT_TRUE(changedCopy.empty()) << file << "tmp changed:\n" << changedCopy;
  }
  // No side file where the rebuild ended, beside the file or beside the link.
  for (const std::string& at : {file, path}) {
    for (const char* side : {"new", "tmp", ".rekonstrukcija"}) {
      if (keepsCopy && std::string(side) == "tmp") continue;
      EXPECT_FALSE(t::fileExists(at + side)) << at + side;
    }
  }
  EXPECT_FALSE(t::fileExists(W + "/backups.fbknew"));
  EXPECT_FALSE(t::fileExists(W + "/a.bat"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RebuildWriters, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
