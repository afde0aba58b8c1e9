// The rebuild by backup and restore, with the real gbak on real databases. Stand-in "gbak"
// scripts in the working folder make a backup or a restore fail or record what gbak was given;
// the states that a cut-off rebuild leaves behind are made by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/rebuild_record.h"
#include "app/upgrade.h"
#include "db/fb.h"
#include "env/support.h"
#include "tests/support/child.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace env = velmor::env;
namespace vt = velmor::testing;
namespace up = velmor::testing::upgraded;
using Lines = std::vector<std::string>;

const std::string kDone = "Rekonstrukcija je završena.";
const std::string kFailed = "Rekonstrukcija nije uspela - baza je ostavljena kakva je bila.";
const std::string kNotStarted = "Rekonstrukcija nije pokrenuta: ";

// The record of a rebuild that this process pretends to run.
std::optional<velmor::RebuildRecord> running;
const std::string kLeftover = "Ostatak prekinute rekonstrukcije: ";

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// The text with "{D}" standing for the database path and "{W}" for the working folder.
std::string expanded(std::string text, const std::string& database) {
  for (const auto& [mark, path] :
       {std::pair<std::string, std::string>{"{D}", database}, {"{W}", env::workingFolder()}}) {
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size()))
      text.replace(at, mark.size(), path);
  }
  return text;
}

// A process that has ended and is not reaped (a zombie) while the object lives.
class Zombie {
 public:
  Zombie() : pid_(::fork()) {
    if (pid_ == 0) ::_exit(0);
    while (pid_ > 0 && state() != 'Z') std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Zombie() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  Zombie(const Zombie&) = delete;
  Zombie& operator=(const Zombie&) = delete;
  bool made() const { return pid_ > 0; }
  std::string number() const { return std::to_string(pid_); }

 private:
  char state() const {
    const std::string stat = vt::readFile("/proc/" + number() + "/stat");
    const std::size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() ? stat[name + 2] : '?';
  }
  pid_t pid_;
};

class Rebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMOR_CMD", vt::commandInterpreterExecutable().c_str(), 1);
    unsetenv("VELMOR_ACCESS_CODE");
    unsetenv("ISC_PASSWORD");
    env::resetLibCacheForTests();
  }

  std::string W() const { return env::workingFolder(); }
  std::string backup() const { return W() + "/backups.fbk"; }

  // A "gbak" of our own in place of the real one.
  void standInGbak(const std::string& body) {
    std::filesystem::remove("gbak");
    vt::writeFile("gbak", "#!/bin/sh\n" + body);
    ::chmod("gbak", 0755);
  }

  // A database with a sample table and a generator, whose data must survive the rebuild.
  void makeDatabase(const std::string& path) {
    vt::createFixtureDatabase(path);
    vt::exec(path, "CREATE TABLE UZORAK (ID INTEGER NOT NULL PRIMARY KEY, NAZIV VARCHAR(40))");
    vt::exec(path, "INSERT INTO UZORAK VALUES (1, 'Čačak')");
    vt::exec(path, "INSERT INTO UZORAK VALUES (2, 'đak, šećer, žaba')");
    vt::exec(path, "INSERT INTO UZORAK VALUES (3, NULL)");
    vt::exec(path, "CREATE GENERATOR GEN_UZORAK");
    vt::exec(path, "SET GENERATOR GEN_UZORAK TO 41");
  }
  // An upgraded database with the sample table, made once in the test's own folder: the next
  // start of the built program on a copy of it is a run that changes little.
  std::string upgradedDatabase() {
    const std::string upgraded = folder.file("upgraded.fdb");
    makeDatabase(upgraded);
    vt::writeSettings(upgraded);
    EXPECT_EQ(up::runUnattended(upgraded).status, 0);
    return upgraded;
  }
  // A copy of it as knjig.fdb in the working folder (a scratch folder of the caller's), with the
  // tools and the settings; its path.
  std::string copyIntoWorkingFolder(const std::string& upgraded) {
    env::resetLibCacheForTests();
    vt::installRebuildTools();
    const std::string dbpath = W() + "/knjig.fdb";
    std::filesystem::copy_file(upgraded, dbpath);
    vt::writeSettings(dbpath);
    return dbpath;
  }
  static std::vector<Lines> sample(const std::string& path) {
    return vt::rows(path, "SELECT ID, NAZIV FROM UZORAK ORDER BY ID");
  }
  static std::vector<Lines> sampleExpected() {
    return {{"1", "Čačak"}, {"2", "đak, šećer, žaba"}, {"3", ""}};
  }

  // The lines of a rebuild that succeeds, in order: each command, every path in it absolute,
  // and the check of the restored file (named as the path is given) before it takes the
  // database's place.
  Lines commands(const std::string& dbpath) const {
    const std::string file = dbpath.starts_with('/') ? dbpath : W() + "/" + dbpath;
    return {"gbak -v -t -user SYSDBA " + quoted(file) + " " + quoted(backup() + "new"),
            "move " + quoted(backup() + "new") + " " + quoted(backup()),
            "gbak -c -v -user SYSDBA stdin " + quoted(file + "new"),
            "Provera povraćene baze " + dbpath + "new",
            "mklink /H " + quoted(file + "tmp") + " " + quoted(file),
            "move " + quoted(file + "new") + " " + quoted(file),
            "del " + quoted(file + "tmp"),
            kDone};
  }
  // The first n of them.
  Lines commands(const std::string& dbpath, std::size_t n) const {
    Lines all = commands(dbpath);
    all.resize(n);
    return all;
  }

  using Outcome = velmor::Upgrade::RebuildOutcome;
  Outcome rebuild(const std::string& dbpath, const std::string& code = "418") {
    return velmor::Upgrade(window, dbpath).rebuild(code);
  }

  vt::TempFolder folder;
  vt::RecordingWindow window;
};

TEST_F(Rebuild, BacksUpAndRestoresKeepingTheData) {
  struct Case {
    const char* name;
    const char* workingFolder;  // below the temporary folder; empty for the folder itself
    const char* dbpath;         // "{W}" stands for the working folder
    const char* accessCode;     // VELMOR_ACCESS_CODE; nullptr for the default
    const char* typed;
  };
  const Case cases[] = {
      {"plain", "", "{W}/knjig.fdb", nullptr, "418"},
      {"code from the environment", "", "{W}/knjig.fdb", "7731", "7731"},
      {"blanks in both folders", "radna fascikla", "{W}/moja baza/knjig 1.fdb", nullptr, "418"},
      {"path without a folder", "", "knjig.fdb", nullptr, "418"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::TempFolder scratch;
    std::string folderName = c.workingFolder;
    if (!folderName.empty()) {
      std::filesystem::create_directories(folderName);
      ASSERT_EQ(::chdir(folderName.c_str()), 0);
    }
    env::resetLibCacheForTests();
    if (c.accessCode != nullptr) setenv("VELMOR_ACCESS_CODE", c.accessCode, 1);
    vt::installRebuildTools();
    std::string dbpath = c.dbpath;
    if (dbpath.starts_with("{W}")) dbpath = W() + dbpath.substr(3);
    std::filesystem::create_directories(std::filesystem::absolute(dbpath).parent_path());
    makeDatabase(dbpath);
    vt::writeSettings(dbpath);
    const ino_t before = vt::fileInode(dbpath);
    window.lines.clear();

    EXPECT_EQ(rebuild(dbpath, c.typed), Outcome::Done);

    EXPECT_EQ(window.lines, commands(dbpath));
    // The window answered while the commands ran.
    EXPECT_GT(window.waits, 0);
    // A restored file, not the old one left in place, and it opens with its data.
    EXPECT_NE(vt::fileInode(dbpath), before);
    EXPECT_EQ(sample(dbpath), sampleExpected());
    EXPECT_EQ(vt::generatorValue(dbpath, "GEN_UZORAK"), 41);
    EXPECT_TRUE(vt::relationExists(dbpath, "USERS"));
    EXPECT_TRUE(vt::fileExists("backups.fbk"));
    for (const char* side : {"tmp", "new"}) EXPECT_FALSE(vt::fileExists(dbpath + side));
    EXPECT_FALSE(vt::fileExists("backups.fbknew"));
    EXPECT_FALSE(vt::fileExists("a.bat"));
    // Every line is in log.txt too.
    for (const std::string& line : commands(dbpath)) {
      EXPECT_NE(vt::readFile("log.txt").find(">" + line + "\r\n"), std::string::npos) << line;
    }
    EXPECT_FALSE(vt::fileExists(dbpath + ".rekonstrukcija"));
    unsetenv("VELMOR_ACCESS_CODE");
  }
}

TEST_F(Rebuild, WrongAccessCodeDoesNothing) {
  struct Case {
    const char* setting;  // VELMOR_ACCESS_CODE; nullptr for the default
    const char* typed;
  };
  const Case cases[] = {
      {nullptr, "*"},    {nullptr, "419"}, {nullptr, " 418"},
      {nullptr, "418 "}, {nullptr, ""},    {"7731", "418"},
  };
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  vt::createEmptyDatabase(dbpath);
  vt::writeSettings(dbpath);
  const std::string content = vt::readFile(dbpath);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "'");
    if (c.setting != nullptr) setenv("VELMOR_ACCESS_CODE", c.setting, 1);
    rebuild(dbpath, c.typed);
    EXPECT_TRUE(window.events.empty());
    EXPECT_FALSE(vt::fileExists("backups.fbk"));
    EXPECT_EQ(vt::readFile(dbpath), content);
    unsetenv("VELMOR_ACCESS_CODE");
  }
}

TEST_F(Rebuild, MissingToolFileDoesNothing) {
  const std::string dbpath = W() + "/knjig.fdb";
  vt::createEmptyDatabase(dbpath);
  vt::writeSettings(dbpath);
  const std::string content = vt::readFile(dbpath);
  for (const char* missing : {"gbak", "libfbclient.so"}) {
    SCOPED_TRACE(missing);
    vt::installRebuildTools();
    std::filesystem::remove(missing);
    rebuild(dbpath);
    EXPECT_TRUE(window.events.empty());
    EXPECT_FALSE(vt::fileExists("backups.fbk"));
    EXPECT_EQ(vt::readFile(dbpath), content);
    std::filesystem::remove("gbak");
    std::filesystem::remove("libfbclient.so");
  }
}

// A database that does not open is not backed up: nothing is changed.
TEST_F(Rebuild, DatabaseThatDoesNotOpenIsLeftAlone) {
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  std::string junk;
  for (int i = 0; i < 2000; ++i) junk += "nije baza podataka\n";
  vt::writeFile(dbpath, junk);
  vt::writeSettings(dbpath);

  EXPECT_EQ(rebuild(dbpath), Outcome::Failed);

  ASSERT_GE(window.lines.size(), 2u);
  EXPECT_EQ(window.lines[0], kNotStarted + "baza " + dbpath + " ne može da se otvori.");
  // The engine's own reason follows.
  EXPECT_NE(window.lines[1].find("not a valid database"), std::string::npos) << window.lines[1];
  EXPECT_EQ(vt::readFile(dbpath), junk);
  for (const char* file : {"backups.fbk", "backups.fbknew", "knjig.fdbtmp", "knjig.fdbnew"}) {
    EXPECT_FALSE(vt::fileExists(file)) << file;
  }
}

// A rebuild that must not start changes nothing, and says why in one line that begins the
// same way; the engine's own text follows where the engine refused.
TEST_F(Rebuild, RefusedRebuildChangesNothing) {
  struct Case {
    const char* name;
    // Makes the state; returns what must end when the case does (a process holding the
    // database), or nothing.
    std::function<std::unique_ptr<vt::Child>(const std::string&)> make;
    std::string reason;  // after "Rekonstrukcija nije pokrenuta: "
    int shutdownMode;    // of the database afterwards
  };
  const Case cases[] = {
      {"shut down by someone else",
       [](const std::string& db) {
         EXPECT_EQ(vt::runProcess("gfix", {"-shut", "multi", "-force", "0", "-user", "SYSDBA", db})
                       .status,
                   0);
         return nullptr;
       },
       "baza {D} je u režimu gašenja (multi shutdown), a nije je ugasio Velmor; ostavljena je "
       "takva.",
       1},
      {"open in another program",
       [](const std::string& db) {
         auto holder = std::make_unique<vt::Child>(
             "sh",
             std::vector<std::string>{"-c",
                                      "printf 'SELECT 1 FROM RDB$DATABASE;\\nshell sleep "
                                      "60;\\n' | isql-fb -q -user SYSDBA '" +
                                          db + "'"},
             std::vector<std::string>{}, "holder.out", "holder.err", true);
         EXPECT_TRUE(vt::waitUntil(
             [&] { return vt::readFile("holder.out").find('1') != std::string::npos; },
             std::chrono::seconds(20)));
         return holder;
       },
       "baza {D} je otvorena u drugom programu; zatvorite ga pa pokrenite rekonstrukciju ponovo.",
       0},
      {"a second name elsewhere",
       [](const std::string& db) {
         std::filesystem::create_directories("druga");
         std::filesystem::create_hard_link(db, "druga/knjig.fdb");
         return nullptr;
       },
       "baza {D} ima još jedno ime (tvrdu vezu): posle zamene bi to ime i dalje vodilo do stare "
       "baze.",
       0},
      {"another rebuild of it runs",
       [](const std::string& db) {
         velmor::RebuildRecord::Content content;
         content.process = ::getpid();
         content.database = db;
         content.original = *velmor::fileId(db);
         running.emplace(*velmor::RebuildRecord::create(db + ".rekonstrukcija", content));
         return nullptr;
       },
       "rekonstrukcija baze {D} je u toku (Velmor, proces " + std::to_string(::getpid()) + ").", 0},
      {"a record that cannot be read",
       [](const std::string& db) {
         vt::writeFile(db + ".rekonstrukcija", "nešto drugo\n");
         return nullptr;
       },
       "zapis {D}.rekonstrukcija ne može da se pročita.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::TempFolder scratch;
    vt::installRebuildTools();
    env::resetLibCacheForTests();
    const std::string db = W() + "/knjig.fdb";
    makeDatabase(db);
    vt::writeSettings(db);
    const ino_t before = vt::fileInode(db);
    std::unique_ptr<vt::Child> holder = c.make(db);
    const std::string record = vt::fileExists(db + ".rekonstrukcija")
                                   ? vt::readFile(db + ".rekonstrukcija")
                                   : std::string();
    window.lines.clear();

    EXPECT_EQ(rebuild(db), Outcome::Failed);

    const std::string reason = expanded(c.reason, db);
    // One outcome line; no command ran.
    Lines outcomes;
    for (const std::string& line : window.lines) {
      if (line.starts_with("Rekonstrukcija ")) outcomes.push_back(line);
      EXPECT_FALSE(line.starts_with("gbak")) << line;
    }
    EXPECT_EQ(outcomes, Lines{kNotStarted + reason});
    if (holder) {
      holder->signalGroup(SIGKILL);
      holder->waitFor(std::chrono::seconds(10));
      // isql-fb ends with its group a moment later.
      ASSERT_TRUE(
          vt::waitUntil([] { return vt::processesIn(env::workingFolder(), {"isql-fb"}).empty(); },
                        std::chrono::seconds(10)));
    }
    running.reset();
    EXPECT_EQ(vt::fileInode(db), before);
    EXPECT_EQ(sample(db), sampleExpected());
    EXPECT_EQ(vt::value(db, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"),
              std::to_string(c.shutdownMode));
    for (const std::string& side :
         {db + "tmp", db + "new", W() + "/backups.fbknew", W() + "/backups.fbk"}) {
      EXPECT_FALSE(vt::fileExists(side)) << side;
    }
    EXPECT_EQ(vt::fileExists(db + ".rekonstrukcija") ? vt::readFile(db + ".rekonstrukcija")
                                                     : std::string(),
              record);
  }
}

// Only a backup that ends well becomes "backups.fbk"; one that fails ends the rebuild before
// any restore, leaves no partial file, and keeps an earlier complete backup.
TEST_F(Rebuild, FailedBackupEndsTheRebuild) {
  struct Case {
    const char* name;
    bool writesFile;
    int status;
  };
  const Case cases[] = {
      {"fails after a partial file", true, 1},
      {"reports success without a file", false, 0},
      {"killed", true, 137},
  };
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  vt::writeFile("backups.fbk", "ranija potpuna kopija");
  const ino_t before = vt::fileInode(dbpath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standInGbak(
        std::string("for a in \"$@\"; do\n") + "  if [ \"$a\" = -t ]; then\n" +
        "    for target in \"$@\"; do :; done\n" +
        (c.writesFile ? "    printf 'pola kopije' > \"$target\"\n" : "") +
        (c.status == 137 ? "    kill -9 $$\n" : "    exit " + std::to_string(c.status) + "\n") +
        "  fi\n" + "done\n" + "exec " + vt::kSystemGbak + " \"$@\"\n");
    window.lines.clear();

    EXPECT_EQ(rebuild(dbpath), Outcome::Failed);

    EXPECT_EQ(window.lines, (Lines{commands(dbpath)[0],
                                   "Rezervna kopija nije napravljena (gbak je završio sa kodom " +
                                       std::to_string(c.status) + ").",
                                   kFailed}));
    EXPECT_EQ(vt::fileInode(dbpath), before);
    EXPECT_EQ(sample(dbpath), sampleExpected());
    EXPECT_EQ(vt::readFile("backups.fbk"), "ranija potpuna kopija");
    for (const char* file : {"backups.fbknew", "knjig.fdbtmp", "knjig.fdbnew"}) {
      EXPECT_FALSE(vt::fileExists(file)) << file;
    }
  }
}

// The restored file takes the database's place only when it opens, is online, and holds every
// table with the same row count and every index active; gbak's exit status is not trusted.
TEST_F(Rebuild, RestoreThatIsNotCompleteNeverReplacesTheDatabase) {
  struct Case {
    const char* name;
    std::string afterRestore;  // shell lines run on the restored file "$target" (gbak's result)
    int status;
    std::string reason;  // the line before the failure line
  };
  const std::string isql = "printf '%s\\n' \"$sql\" | isql-fb -q \"$target\"\n";
  const Case cases[] = {
      {"fails", "", 1, "Povraćaj iz rezervne kopije nije uspeo (gbak je završio sa kodom 1)."},
      {"fails after a partial file", "printf 'pola baze' > \"$target\"\n", 1,
       "Povraćaj iz rezervne kopije nije uspeo (gbak je završio sa kodom 1)."},
      {"reports success over a file that is no database", "printf 'pola baze' > \"$target\"\n", 0,
       "Povraćena baza nije potpuna: ne otvara se: "},
      {"left shut down", "gfix -shut single -force 0 -user SYSDBA \"$target\"\n", 0,
       "Povraćena baza nije potpuna: u režimu gašenja (single shutdown)."},
      {"rows missing", "sql='DELETE FROM UZORAK WHERE ID = 2; COMMIT;'\n" + isql, 0,
       "Povraćena baza nije potpuna: tabela UZORAK ima 2 redova umesto 3."},
      {"index never built", "sql='ALTER INDEX UZORAK_NAZIV INACTIVE; COMMIT;'\n" + isql, 0,
       "Povraćena baza nije potpuna: indeks UZORAK_NAZIV nije aktivan."},
  };
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::exec(dbpath, "CREATE INDEX UZORAK_NAZIV ON UZORAK (NAZIV)");
  vt::writeSettings(dbpath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standInGbak(std::string("export ISC_USER ISC_PASSWORD\n") + "for a in \"$@\"; do\n" +
                "  if [ \"$a\" = -c ]; then\n" + "    for target in \"$@\"; do :; done\n" +
                (c.status == 0 && c.afterRestore.find("pola") == std::string::npos
                     ? std::string(vt::kSystemGbak) + " \"$@\" >/dev/null || exit 9\n"
                     : "") +
                c.afterRestore + "    exit " + std::to_string(c.status) + "\n" + "  fi\n" +
                "done\n" + "exec " + vt::kSystemGbak + " \"$@\"\n");
    const ino_t before = vt::fileInode(dbpath);
    window.lines.clear();

    EXPECT_EQ(rebuild(dbpath), Outcome::Failed);

    Lines expected = commands(dbpath, c.status == 0 ? 4 : 3);
    ASSERT_GE(window.lines.size(), expected.size() + 2);
    EXPECT_EQ(Lines(window.lines.begin(), window.lines.begin() + expected.size()), expected);
    EXPECT_TRUE(window.lines[expected.size()].starts_with(c.reason))
        << window.lines[expected.size()];
    EXPECT_EQ(window.lines.back(), kFailed);
    EXPECT_EQ(vt::fileInode(dbpath), before);
    EXPECT_EQ(sample(dbpath), sampleExpected());
    EXPECT_EQ(vt::value(dbpath, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), "0");
    for (const char* side : {"tmp", "new"}) EXPECT_FALSE(vt::fileExists(dbpath + side)) << side;
    EXPECT_TRUE(vt::fileExists("backups.fbk"));
  }
}

// The batch runner itself fails once the original has its second name (here: "a.bat" cannot be
// written any more): the database at its path is the original, and no side file stays.
TEST_F(Rebuild, RunnerFailureLeavesTheOriginalInPlace) {
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  // An interpreter that, after the link, leaves a folder where "a.bat" must be written.
  vt::writeFile("interpreter", "#!/bin/sh\n\"" + vt::commandInterpreterExecutable() +
                                   "\" \"$@\"\nstatus=$?\n"
                                   "if grep -q '^mklink' a.bat; then rm -f a.bat; mkdir a.bat; fi\n"
                                   "exit $status\n");
  ::chmod("interpreter", 0755);
  setenv("VELMOR_CMD", (W() + "/interpreter").c_str(), 1);
  const ino_t before = vt::fileInode(dbpath);

  EXPECT_THROW(rebuild(dbpath), env::IoError);

  ASSERT_GE(window.lines.size(), 2u);
  EXPECT_TRUE(window.lines[window.lines.size() - 2].starts_with("Fajl a.bat u radnom folderu"))
      << window.lines[window.lines.size() - 2];
  EXPECT_EQ(window.lines.back(), kFailed);
  EXPECT_EQ(vt::fileInode(dbpath), before);
  EXPECT_EQ(sample(dbpath), sampleExpected());
  for (const char* side : {"tmp", "new"}) EXPECT_FALSE(vt::fileExists(dbpath + side)) << side;
}

// A file command of the rebuild that fails says the interpreter's own reason and the rebuild's,
// and leaves the original at its path, online, with nothing of the rebuild beside it.
TEST_F(Rebuild, FailedFileCommandKeepsTheOriginal) {
  struct Case {
    std::string command;  // the batch line that fails (its beginning)
    std::string reason;   // the rebuild's line after the interpreter's
    std::size_t ran;      // lines of commands() shown up to the one that failed
    bool newBackup;       // backups.fbk is the new backup afterwards
  };
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  const Case cases[] = {
      {"move \"" + W() + "/backups.fbknew\"",
       "Rezervna kopija nije mogla da se sačuva kao " + backup() + ".", 2, false},
      {"mklink", "Originalna baza nije mogla da dobije drugo ime " + dbpath + "tmp.", 5, true},
      {"move \"" + dbpath + "new\"",
       "Povraćena baza nije mogla da zauzme mesto originalne " + dbpath + ".", 6, true},
  };
  // An interpreter that fails the chosen command, as a full disk or a name taken would.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    vt::writeFile("backups.fbk", "ranija kopija");
    vt::writeFile("interpreter", "#!/bin/sh\nif grep -q '^" + c.command +
                                     "' a.bat; then\n  echo 'velmor-cmd: nema mesta na disku' >&2\n"
                                     "  exit 1\nfi\nexec \"" +
                                     vt::commandInterpreterExecutable() + "\" \"$@\"\n");
    ::chmod("interpreter", 0755);
    setenv("VELMOR_CMD", (W() + "/interpreter").c_str(), 1);
    const ino_t before = vt::fileInode(dbpath);
    window.lines.clear();

    EXPECT_EQ(rebuild(dbpath), Outcome::Failed);

    Lines expected = commands(dbpath, c.ran);
    expected.push_back(c.reason);
    expected.push_back("velmor-cmd: nema mesta na disku");
    expected.push_back(kFailed);
    EXPECT_EQ(window.lines, expected);
    const std::string log = vt::readFile("log.txt");
    for (const std::string& line : expected) {
      EXPECT_NE(log.find(">" + line + "\r\n"), std::string::npos) << line;
    }
    EXPECT_EQ(vt::fileInode(dbpath), before);
    EXPECT_EQ(sample(dbpath), sampleExpected());
    EXPECT_EQ(vt::value(dbpath, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), "0");
    for (const std::string& side :
         {dbpath + "tmp", dbpath + "new", dbpath + ".rekonstrukcija", backup() + "new"}) {
      EXPECT_FALSE(vt::fileExists(side)) << side;
    }
    EXPECT_EQ(vt::readFile("backups.fbk") != "ranija kopija", c.newBackup);
  }
}

// A stop that comes once the restored file has taken the path: the restored database, which
// passed its check, stays; the original's second name goes, and the program says so.
TEST_F(Rebuild, StopAfterTheSwapKeepsTheRestoredDatabase) {
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  const ino_t before = vt::fileInode(dbpath);
  // The stop comes as the original's second name is about to go.
  vt::writeFile("interpreter",
                "#!/bin/sh\nif grep -q '^del' a.bat; then\n  kill -TERM $PPID\n"
                "  sleep 30\nfi\nexec \"" +
                    vt::commandInterpreterExecutable() + "\" \"$@\"\n");
  ::chmod("interpreter", 0755);

  const vt::ProcessResult run = vt::runProcess(vt::rebuildDriverExecutable(), {dbpath},
                                               {"VELMOR_CMD=" + W() + "/interpreter"});

  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  Lines shown;
  for (const std::string& line : up::outputLines(run.out)) {
    if (!line.starts_with("gbak:")) shown.push_back(line);
  }
  Lines expected = commands(dbpath, 7);
  expected.push_back(
      "Rekonstrukcija je prekinuta pošto je povraćena baza već zauzela mesto "
      "originalne.");
  EXPECT_EQ(shown, expected);
  // Standard error says what the stop left, not that the database was left as it was.
  EXPECT_EQ(run.err,
            "Velmor je zaustavljen na kraju rekonstrukcije; povraćena baza je već na "
            "mestu " +
                dbpath + ".\n");
  EXPECT_NE(vt::fileInode(dbpath), before);
  EXPECT_EQ(sample(dbpath), sampleExpected());
  EXPECT_EQ(vt::value(dbpath, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), "0");
  for (const std::string& side : {dbpath + "tmp", dbpath + "new", dbpath + ".rekonstrukcija"}) {
    EXPECT_FALSE(vt::fileExists(side)) << side;
  }
  EXPECT_TRUE(vt::processesIn(W(), {"sleep", "velmor-cmd", "interpreter"}).empty());
}

// A rebuild killed (as by a power cut) before or after each of its commands: the next start
// finishes or undoes exactly what the rebuild's record says it did, from the files' identities.
// The database at the path is complete and online afterwards, nothing of the rebuild is left, and
// a rebuild works again.
struct KillCase {
  const char* name;
  const char* command;            // the batch line the kill comes at (its beginning)
  bool after;                     // after the command ran, or before it
  std::vector<std::string> said;  // what the next start says, in order
  bool restoredAtPath;            // the restored file had taken the path
  // The backup's side file was left; the working folder's next rebuild removes it (a run
  // leaves the folder's shared names to the rebuild that holds the folder).
  bool backupSideLeft;
};

const std::string kOnline = "baza {D} vraćena u rad.";
const std::string kBackupSide = "nedovršena rezervna kopija {W}/backups.fbknew - obrisano.";
// The record does not say that gbak's restore ended (it had, when the kill came after it).
const std::string kRestoreSide =
    "povraćaj {D}new, za koji zapis ne beleži da je završen - obrisano.";
// Once the restored file passed its check, it is no unfinished restore.
const std::string kCheckedRestore =
    "povraćena baza {D}new je prošla proveru, ali nije zauzela mesto originalne - obrisana.";
const std::string kSecondName = "{D}tmp je drugo ime iste baze - uklonjeno.";
const std::string kSwapped = "povraćena baza je već bila na {D}; originalna baza {D}tmp obrisana.";
const std::string kSwappedRecord =
    "povraćena baza je već bila na {D}; zapis {D}.rekonstrukcija obrisan.";

const KillCase kKillCases[] = {
    {"BeforeTheBackup", "gbak -v", false, {kOnline}, false, true},
    {"AfterTheBackup", "gbak -v", true, {kOnline}, false, true},
    {"BeforeTheBackupsMove", "move \"{W}/backups.fbknew\"", false, {kOnline}, false, true},
    {"AfterTheBackupsMove", "move \"{W}/backups.fbknew\"", true, {kOnline}, false, false},
    {"BeforeTheRestore", "gbak -c", false, {kOnline}, false, false},
    {"AfterTheRestore", "gbak -c", true, {kRestoreSide, kOnline}, false, false},
    {"BeforeTheLink", "mklink", false, {kCheckedRestore, kOnline}, false, false},
    {"AfterTheLink", "mklink", true, {kSecondName, kCheckedRestore, kOnline}, false, false},
    {"BeforeTheSwap",
     "move \"{D}new\"",
     false,
     {kSecondName, kCheckedRestore, kOnline},
     false,
     false},
    {"AfterTheSwap", "move \"{D}new\"", true, {kSwapped}, true, false},
    {"BeforeTheSecondNameGoes", "del", false, {kSwapped}, true, false},
    {"AfterTheSecondNameWent", "del", true, {kSwappedRecord}, true, false},
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class RebuildKilled : public Rebuild, public ::testing::WithParamInterface<KillCase> {};

TEST_P(RebuildKilled, IsSettledByTheNextStart) {
  const KillCase& c = GetParam();
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  // An upgraded database: the next start is a run that changes little.
  ASSERT_EQ(up::runUnattended(dbpath).status, 0);
  std::filesystem::remove("log.txt");
  auto expand = [&](const std::string& text) { return expanded(text, dbpath); };
  const ino_t original = vt::fileInode(dbpath);
  // An interpreter that kills the program that started it at the chosen command.
  vt::writeFile("interpreter",
                "#!/bin/sh\nif grep -q '^" + expand(c.command) + "' a.bat; then\n" +
                    (c.after ? "  \"" + vt::commandInterpreterExecutable() + "\" \"$@\"\n" : "") +
                    "  kill -9 $PPID\n  exit 1\nfi\nexec \"" + vt::commandInterpreterExecutable() +
                    "\" \"$@\"\n");
  ::chmod("interpreter", 0755);
  const vt::ProcessResult killed = vt::runProcess(vt::rebuildDriverExecutable(), {dbpath},
                                                  {"VELMOR_CMD=" + W() + "/interpreter"});
  ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.out << killed.err;
  EXPECT_TRUE(vt::fileExists(dbpath + ".rekonstrukcija"));

  // The next start: an unattended run of the built program.
  const vt::ProcessResult next = up::runUnattended(dbpath);
  EXPECT_EQ(next.status, 0) << next.err;
  Lines said;
  for (const std::string& line : up::outputLines(next.out)) {
    if (line.starts_with(kLeftover)) said.push_back(line.substr(kLeftover.size()));
  }
  Lines expected;
  for (const std::string& line : c.said) expected.push_back(expand(line));
  EXPECT_EQ(said, expected);
  for (const std::string& line : expected) {
    EXPECT_NE(vt::readFile("log.txt").find(">" + kLeftover + line + "\r\n"), std::string::npos);
  }
  EXPECT_EQ(vt::fileInode(dbpath) != original, c.restoredAtPath);
  EXPECT_EQ(vt::value(dbpath, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), "0");
  EXPECT_EQ(sample(dbpath), sampleExpected());
  for (const std::string& side : {dbpath + "tmp", dbpath + "new", dbpath + ".rekonstrukcija"}) {
    EXPECT_FALSE(vt::fileExists(side)) << side;
  }
  EXPECT_EQ(vt::fileExists("backups.fbknew"), c.backupSideLeft);

  window.lines.clear();
  EXPECT_EQ(rebuild(dbpath), Outcome::Done);
  Lines expectedLines = commands(dbpath);
  if (c.backupSideLeft)
    expectedLines.insert(expectedLines.begin(), kLeftover + expand(kBackupSide));
  EXPECT_EQ(window.lines, expectedLines);
  for (const char* name : {"backups.fbknew", "backups.fbk.rekonstrukcija"}) {
    EXPECT_FALSE(vt::fileExists(name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(AtEveryStep, RebuildKilled, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                           return std::string(info.param.name);
                         });

// What bears the rebuild's names without a record that a rebuild made it (left by hand, by an
// older way of rebuilding that renamed the database aside, or by anything else) is no proof of
// anything: nothing is deleted, renamed over or brought online. Only a second name of the
// database itself goes, and a database missing from its path gets its name back. The rest is
// said, stays, and keeps a rebuild from starting until a person has compared it.
TEST_F(Rebuild, LeftoversWithoutARecordAreOnlyReported) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string said;  // the line the next start says
    bool kept;         // a file is left for a person; the rebuild afterwards refuses
    int rowsAtPath;    // rows of UZORAK in the database at the path afterwards
    // The file is one of the working folder's shared names: the rebuild that would hold the
    // folder says it, a run leaves it alone.
    bool folderFile = false;
  };
  auto restoreOf = [](const std::string& from, const std::string& to) {
    vt::ProcessResult backup =
        vt::runProcess(vt::kSystemGbak, {"-t", "-user", "SYSDBA", from, "copy.fbk"});
    ASSERT_EQ(backup.status, 0) << backup.err;
    vt::ProcessResult restore =
        vt::runProcess(vt::kSystemGbak, {"-c", "-user", "SYSDBA", "copy.fbk", to});
    ASSERT_EQ(restore.status, 0) << restore.err;
    std::filesystem::remove("copy.fbk");
  };
  const std::string unexplained =
      " postoji, a nema zapisa da ga je napravio Velmor: ostavljen je. "
      "Uporedite ga sa bazom {D} pa ga uklonite ili premestite.";
  const Case cases[] = {
      {"a second name of the database",
       [](const std::string& db) { std::filesystem::create_hard_link(db, db + "tmp"); },
       "{D}tmp je drugo ime iste baze - uklonjeno.", false, 3},
      {"the database renamed aside, nothing at the path",
       [](const std::string& db) { std::filesystem::rename(db, db + "tmp"); },
       "baze nije bilo na {D}; baza vraćena iz {D}tmp.", false, 3},
      {"an older copy beside the database",
       [&](const std::string& db) {
         restoreOf(db, db + "tmp");
         vt::exec(db + "tmp", "DELETE FROM UZORAK WHERE ID = 3");
       },
       "{D}tmp" + unexplained, true, 3},
      {"a copy with the same row counts and other contents",
       [&](const std::string& db) {
         restoreOf(db, db + "tmp");
         vt::exec(db, "UPDATE UZORAK SET NAZIV = 'izmenjeno' WHERE ID = 3");
       },
       "{D}tmp" + unexplained, true, 3},
      {"a file named as the restore's side file",
       [](const std::string& db) { vt::writeFile(db + "new", "nečiji fajl"); },
       "{D}new" + unexplained, true, 3},
      {"a file named as the backup's side file",
       [](const std::string&) { vt::writeFile("backups.fbknew", "nečiji fajl"); },
       "{W}/backups.fbknew" + unexplained, true, 3, true},
  };
  const std::string upgraded = upgradedDatabase();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::TempFolder scratch;
    const std::string dbpath = copyIntoWorkingFolder(upgraded);
    const std::string settings = vt::readFile("connection.ini");
    const ino_t original = vt::fileInode(dbpath);
    c.make(dbpath);
    if (::testing::Test::HasFatalFailure()) return;
    std::map<std::string, std::string> files;
    for (const std::string& name : {dbpath + "tmp", dbpath + "new", W() + "/backups.fbknew"}) {
      if (vt::fileExists(name)) files[name] = vt::readFile(name);
    }
    auto expand = [&](const std::string& text) { return expanded(text, dbpath); };

    const vt::ProcessResult next = up::runUnattended(dbpath);
    const std::string said = kLeftover + expand(c.said);
    EXPECT_EQ(next.out.find("\n" + said + "\n") != std::string::npos, !c.folderFile)
        << next.out.substr(0, 600);
    EXPECT_EQ(vt::readFile("log.txt").find(">" + said + "\r\n") != std::string::npos,
              !c.folderFile);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(vt::readFile("connection.ini"), settings);
    EXPECT_EQ(vt::fileInode(dbpath), original);
    EXPECT_EQ(sample(dbpath).size(), static_cast<std::size_t>(c.rowsAtPath));
    if (c.kept) {
      for (const auto& [name, content] : files) EXPECT_EQ(vt::readFile(name), content) << name;
    } else {
      EXPECT_FALSE(vt::fileExists(dbpath + "tmp"));
    }

    window.lines.clear();
    if (c.kept) {
      EXPECT_EQ(rebuild(dbpath), Outcome::Failed);
      ASSERT_FALSE(window.lines.empty());
      EXPECT_NE(std::find(window.lines.begin(), window.lines.end(), said), window.lines.end());
      EXPECT_EQ(window.lines.back(),
                kNotStarted + "fajlovi sa imenima koja rekonstrukcija koristi su ostavljeni.");
      for (const auto& [name, content] : files) EXPECT_EQ(vt::readFile(name), content) << name;
      EXPECT_EQ(vt::fileInode(dbpath), original);
    } else {
      EXPECT_EQ(rebuild(dbpath), Outcome::Done);
    }
  }
}

// A stop is no finding about a database: the rebuild and the clean-up of an earlier one end with
// it, saying nothing of a database that does not open, and touch no file.
TEST_F(Rebuild, StopIsNoFinding) {
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  std::filesystem::rename(dbpath, dbpath + "tmp");
  vt::writeFile(dbpath, "pocetak");
  velmor::db::requestStop();

  EXPECT_THROW(velmor::Upgrade(window, dbpath).resolveRebuildLeftovers(), velmor::db::Interrupted);
  EXPECT_THROW(rebuild(dbpath), velmor::db::Interrupted);

  EXPECT_TRUE(window.lines.empty()) << window.lines.front();
  EXPECT_EQ(vt::readFile(dbpath), "pocetak");
  EXPECT_TRUE(vt::fileExists(dbpath + "tmp"));
  EXPECT_FALSE(vt::fileExists("backups.fbknew"));
}

TEST_F(Rebuild, PasswordReachesGbakOnlyThroughItsEnvironment) {
  struct Case {
    const char* setting;  // ISC_PASSWORD in our own environment; nullptr for none
    std::string password;
  };
  // Without the setting the default must still reach gbak, though nothing here carries it.
  const Case cases[] = {{nullptr, "lodgepine"}, {"Tajna-9731 x", "Tajna-9731 x"}};
  vt::installRebuildTools();
  // Records the batch file, its arguments and its credentials, then does the real work.
  standInGbak(std::string("cat a.bat >> seen.bat\n") +
              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> arguments.txt; done\n" +
              "printf 'ISC_USER=%s\\nISC_PASSWORD=%s\\n' \"$ISC_USER\" \"$ISC_PASSWORD\" " +
              ">> environment.txt\n" + "exec " + vt::kSystemGbak + " \"$@\"\n");
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    if (c.setting != nullptr) setenv("ISC_PASSWORD", c.setting, 1);
    for (const char* name : {"seen.bat", "arguments.txt", "environment.txt", "log.txt"}) {
      std::filesystem::remove(name);
    }
    window.lines.clear();
    env::resetLibCacheForTests();

    EXPECT_EQ(rebuild(dbpath), Outcome::Done);

    ASSERT_EQ(window.lines, commands(dbpath));
    EXPECT_EQ(sample(dbpath), sampleExpected());
    const Lines all = commands(dbpath);
    EXPECT_EQ(vt::readFile("seen.bat"), all[0] + "\r\n" + all[2] + "\r\n");
    // Whole words, no password words.
    EXPECT_EQ(vt::readFile("arguments.txt"), "-v\n-t\n-user\nSYSDBA\n" + dbpath + "\n" + backup() +
                                                 "new\n-c\n-v\n-user\nSYSDBA\nstdin\n" + dbpath +
                                                 "new\n");
    const std::string credentials = "ISC_USER=SYSDBA\nISC_PASSWORD=" + c.password + "\n";
    EXPECT_EQ(vt::readFile("environment.txt"), credentials + credentials);
    for (const std::string& line : window.lines) {
      EXPECT_EQ(line.find(c.password), std::string::npos) << line;
      EXPECT_EQ(line.find("-pas"), std::string::npos) << line;
    }
    ASSERT_TRUE(vt::fileExists("log.txt"));
    EXPECT_EQ(vt::readFile("log.txt").find(c.password), std::string::npos);
    EXPECT_FALSE(vt::fileExists("a.bat"));
  }
}

// Every path in a command is absolute: a database path relative to the working folder reaches
// gbak and the interpreter whole, also one that begins with "-" and would be taken for an
// option. The lines that are no command show the path as given.
TEST_F(Rebuild, RelativePathReachesTheCommandsAbsolute) {
  vt::installRebuildTools();
  // Records the batch file and its arguments, then does the real work.
  standInGbak(std::string("cat a.bat >> seen.bat\n") +
              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> arguments.txt; done\n" + "exec " +
              vt::kSystemGbak + " \"$@\"\n");
  for (const std::string relative : {"-knjig.fdb", "podaci/knjig.fdb"}) {
    SCOPED_TRACE(relative);
    std::filesystem::create_directories("podaci");
    for (const char* name : {"seen.bat", "arguments.txt"}) std::filesystem::remove(name);
    makeDatabase(W() + "/" + relative);
    vt::writeSettings(relative);
    window.lines.clear();

    EXPECT_EQ(rebuild(relative), Outcome::Done);

    const std::string absolute = W() + "/" + relative;
    const Lines expected = commands(relative);
    EXPECT_EQ(window.lines, expected);
    EXPECT_EQ(vt::readFile("seen.bat"), expected[0] + "\r\n" + expected[2] + "\r\n");
    EXPECT_EQ(vt::readFile("arguments.txt"), "-v\n-t\n-user\nSYSDBA\n" + absolute + "\n" +
                                                 backup() + "new\n-c\n-v\n-user\nSYSDBA\nstdin\n" +
                                                 absolute + "new\n");
    EXPECT_EQ(sample(relative), sampleExpected());
    for (const char* side : {"new", "tmp", ".rekonstrukcija"}) {
      EXPECT_FALSE(vt::fileExists(relative + side)) << side;
    }
  }
}

// A path that cannot be one word of a batch line runs no command at all.
TEST_F(Rebuild, PathThatWouldBreakTheBatchLineRunsNothing) {
  vt::installRebuildTools();
  vt::writeFile("zrtva.txt", "ostaje");
  makeDatabase(W() + "/kn");
  const std::string paths[] = {
      W() + "/knjig.fdb\r\ntouch ubaceno\r\n", W() + "/knjig.fdb\" \"" + W() + "/zrtva.txt",
      W() + "/kn" + std::string(1, '\0') + "jig.fdb",  // cut at the NUL, it would name "kn"
  };
  for (const std::string& dbpath : paths) {
    SCOPED_TRACE(dbpath);
    window.lines.clear();
    EXPECT_EQ(rebuild(dbpath), Outcome::Failed);
    EXPECT_EQ(window.lines,
              (Lines{kNotStarted + "putanja baze " + velmor::db::escapeControlCharacters(dbpath) +
                     " ne može da bude deo komande."}));
    EXPECT_FALSE(vt::fileExists("ubaceno"));
    EXPECT_EQ(vt::readFile("zrtva.txt"), "ostaje");
    EXPECT_FALSE(vt::fileExists("backups.fbk"));
  }
}

// A path with a C1 control is one word of a batch line like any other: the rebuild runs, and
// every line that shows the path (the commands, the check) shows those bytes as \xHH, in the
// list and in log.txt; letters stay. A byte that is no part of a UTF-8 character is no name the
// engine opens: the refusal shows it as \xHH.
TEST_F(Rebuild, PathWithHiddenBytesIsShownEscaped) {
  // The engine and gbak read a path in the locale's character set.
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  setenv("LC_ALL", "C.UTF-8", 1);
  struct Case {
    std::string name;   // the database's file name
    std::string shown;  // as the lines show it
    bool database;      // a database, or a file the engine cannot open by that name
  };
  const Case cases[] = {
      {"kn\xc2\x9bjig\xc2\x85.fdb", "kn\\xc2\\x9bjig\\xc2\\x85.fdb", true},
      {"Чачак-čćžšđ.fdb", "Чачак-čćžšđ.fdb", true},
      {"kn\x9bjig.fdb", "kn\\x9bjig.fdb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    vt::TempFolder scratch;
    env::resetLibCacheForTests();
    vt::installRebuildTools();
    const std::string dbpath = W() + "/" + c.name;
    const std::string shown = W() + "/" + c.shown;
    if (c.database) {
      makeDatabase(dbpath);
    } else {
      vt::writeFile(dbpath, "nije baza");
    }
    vt::writeSettings(dbpath);
    window.lines.clear();

    if (c.database) {
      EXPECT_EQ(rebuild(dbpath), Outcome::Done);
      EXPECT_EQ(window.lines, commands(shown));
      EXPECT_EQ(sample(dbpath), sampleExpected());
    } else {
      EXPECT_EQ(rebuild(dbpath), Outcome::Failed);
      ASSERT_FALSE(window.lines.empty());
      EXPECT_EQ(window.lines.front(), kNotStarted + "baza " + shown + " ne može da se otvori.");
    }
    for (const std::string& line : window.lines) {
      EXPECT_EQ(velmor::db::escapeControlCharacters(line), line);
    }
    for (const std::string& line : vt::crlfLines("log.txt")) {
      EXPECT_EQ(velmor::db::escapeControlCharacters(line), line);
    }
  }
}

// ---- The working folder's shared names, the records, privacy and true outcomes

// A database that is one of the files the rebuild itself uses is never backed up over itself,
// renamed or deleted: the rebuild refuses and changes nothing.
TEST_F(Rebuild, DatabaseThatIsOneOfTheRebuildsOwnFilesIsRefused) {
  struct Case {
    const char* name;
    std::string path;    // below the working folder
    std::string reason;  // after "Rekonstrukcija nije pokrenuta: "
  };
  const Case cases[] = {
      {"the kept backup", "backups.fbk",
       "baza {W}/backups.fbk je fajl {W}/backups.fbk koji rekonstrukcija koristi u radnom "
       "folderu."},
      {"the backup's side file", "backups.fbknew",
       "baza {W}/backups.fbknew je fajl {W}/backups.fbknew koji rekonstrukcija koristi u radnom "
       "folderu."},
      {"the batch file", "a.bat",
       "baza {W}/a.bat je fajl {W}/a.bat koji rekonstrukcija koristi u radnom folderu."},
      {"the folder's record", "backups.fbk.rekonstrukcija",
       "{W}/backups.fbk.rekonstrukcija je zapis rekonstrukcije, a ne baza."},
      {"a database's record", "firma/knjig.fdb.rekonstrukcija",
       "{W}/firma/knjig.fdb.rekonstrukcija je zapis rekonstrukcije, a ne baza."},
      {"a record's side file", "firma/knjig.fdb.rekonstrukcija.4242",
       "{W}/firma/knjig.fdb.rekonstrukcija.4242 je zapis rekonstrukcije, a ne baza."},
      {"another database's restore", "firma/knjig.fdbnew",
       "{W}/firma/knjig.fdbnew je pomoćni fajl rekonstrukcije baze {W}/firma/knjig.fdb."},
      {"another database's second name", "firma/knjig.fdbtmp",
       "{W}/firma/knjig.fdbtmp je pomoćni fajl rekonstrukcije baze {W}/firma/knjig.fdb."},
      {"the kept backup named from another folder", "firma/../backups.fbk",
       "baza {W}/firma/../backups.fbk je fajl {W}/backups.fbk koji rekonstrukcija koristi u "
       "radnom folderu."},
  };
  const std::string sourceDb = folder.file("izvor.fdb");
  makeDatabase(sourceDb);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::TempFolder scratch;
    env::resetLibCacheForTests();
    vt::installRebuildTools();
    std::filesystem::create_directories("firma");
    vt::writeFile("firma/knjig.fdb", "druga baza");
    const std::string dbpath = W() + "/" + c.path;
    std::filesystem::copy_file(sourceDb, dbpath);
    vt::writeSettings(dbpath);
    const std::string content = vt::readFile(dbpath);
    window.lines.clear();

    EXPECT_EQ(rebuild(dbpath), Outcome::Failed);

    EXPECT_EQ(window.lines, Lines{kNotStarted + expanded(c.reason, dbpath)});
    EXPECT_EQ(vt::readFile(dbpath), content);
    EXPECT_EQ(sample(dbpath), sampleExpected());
    for (const char* name : {"backups.fbk", "backups.fbknew", "a.bat"}) {
      if (vt::fileInode(name) != vt::fileInode(dbpath)) {
        EXPECT_FALSE(vt::fileExists(name)) << name;
      }
    }
    EXPECT_FALSE(vt::fileExists(dbpath + "new"));
    EXPECT_FALSE(vt::fileExists(dbpath + "tmp"));
  }
}

// One rebuild per working folder: while another Velmor holds the folder, a rebuild of any
// database from it changes nothing and says who holds it.
TEST_F(Rebuild, SecondRebuildFromTheFolderRefuses) {
  vt::installRebuildTools();
  std::filesystem::create_directories("firmaB");
  const std::string dbpath = W() + "/firmaB/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  vt::writeFile("backups.fbk", "kopija druge firme");
  // The folder held as a rebuild holds it, which writes its number at once.
  velmor::FolderRecord::Lookup other = velmor::FolderRecord::take(W());
  ASSERT_EQ(other.found, velmor::FolderRecord::Found::Taken);
  const ino_t before = vt::fileInode(dbpath);

  EXPECT_EQ(rebuild(dbpath), Outcome::Failed);

  EXPECT_EQ(window.lines, Lines{kNotStarted + "rekonstrukcija iz radnog foldera " + W() +
                                " je u toku (Velmor, proces " + std::to_string(::getpid()) + ")."});
  EXPECT_EQ(vt::fileInode(dbpath), before);
  EXPECT_EQ(vt::value(dbpath, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), "0");
  EXPECT_EQ(vt::readFile("backups.fbk"), "kopija druge firme");
  EXPECT_FALSE(vt::fileExists(dbpath + ".rekonstrukcija"));

  // Released, the folder is free again.
  other.record->release();
  window.lines.clear();
  EXPECT_EQ(rebuild(dbpath), Outcome::Done);
  EXPECT_EQ(window.lines, commands(dbpath));
  EXPECT_FALSE(vt::fileExists("backups.fbk.rekonstrukcija"));
}

// A record locked by its holder before the holder's number is in it, or under the number of a
// process that has ended (a Velmor that settles what an ended rebuild left): the refusal names
// the holder without a number, never a wrong one.
TEST_F(Rebuild, HolderWhoseNumberIsNotKnownIsNamedWithoutOne) {
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  const std::string ended = up::outputLines(vt::runProcess("sh", {"-c", "echo $$"}).out).front();
  const std::string own = std::to_string(::getpid());
  const Zombie zombie;
  if (!zombie.made()) GTEST_SKIP() << "no process can be started";
  const std::string folderRecord = W() + "/backups.fbk.rekonstrukcija";
  const std::string record = dbpath + ".rekonstrukcija";
  auto recordOf = [&](const std::string& process) {
    return "Velmor rekonstrukcija\nproces " + process + "\nbaza " + dbpath +
           "\noriginal 1:1\nkorak kopija\nugasena 1\npovracaj 0\n";
  };
  struct Case {
    const char* name;
    std::string path;
    std::string content;
    std::string refusal;  // after "Rekonstrukcija nije pokrenuta: "
  };
  const std::string folderBusy = "rekonstrukcija iz radnog foldera " + W() + " je u toku (";
  const std::string databaseBusy = "rekonstrukcija baze " + dbpath + " je u toku (";
  const Case cases[] = {
      {"the folder's record, its number not written yet", folderRecord, "",
       folderBusy + "Velmor)."},
      {"the folder's record of an ended process", folderRecord,
       "Velmor rekonstrukcija iz foldera\nproces " + ended + "\n", folderBusy + "Velmor)."},
      {"the database's record of an ended rebuild", record, recordOf(ended),
       databaseBusy + "Velmor)."},
      {"the folder's record of a process that ended and is not reaped", folderRecord,
       "Velmor rekonstrukcija iz foldera\nproces " + zombie.number() + "\n",
       folderBusy + "Velmor)."},
      {"the database's record of a rebuild that ended and is not reaped", record,
       recordOf(zombie.number()), databaseBusy + "Velmor)."},
      {"the database's record of a running one", record, recordOf(own),
       databaseBusy + "Velmor, proces " + own + ")."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::writeFile(c.path, c.content);
    const int held = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    window.lines.clear();

    EXPECT_EQ(rebuild(dbpath), Outcome::Failed);

    EXPECT_EQ(window.lines, Lines{kNotStarted + c.refusal});
    EXPECT_EQ(vt::readFile(c.path), c.content);
    ::close(held);
    std::filesystem::remove(c.path);
  }
}

// The restore reads the backup this rebuild made: another program that puts another firm's
// backup at backups.fbk between the backup and the restore changes nothing of what is restored.
TEST_F(Rebuild, RestoreReadsTheBackupThisRebuildMade) {
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  // Another firm's books: the same tables and row counts, other contents.
  std::filesystem::create_directories("druga");
  const std::string other = W() + "/druga/knjig.fdb";
  std::filesystem::copy_file(dbpath, other);
  vt::exec(other, "UPDATE UZORAK SET NAZIV = 'druga firma'");
  ASSERT_EQ(
      vt::runProcess(vt::kSystemGbak, {"-t", "-user", "SYSDBA", other, "druga/kopija.fbk"}).status,
      0);
  standInGbak(std::string("for a in \"$@\"; do\n") + "  if [ \"$a\" = -c ]; then\n" +
              "    mv -f druga/kopija.fbk backups.fbk\n" + "  fi\n" + "done\n" + "exec " +
              vt::kSystemGbak + " \"$@\"\n");

  EXPECT_EQ(rebuild(dbpath), Outcome::Done);

  EXPECT_EQ(window.lines, commands(dbpath));
  EXPECT_EQ(sample(dbpath), sampleExpected());
  EXPECT_EQ(vt::rows(other, "SELECT DISTINCT NAZIV FROM UZORAK"),
            (std::vector<Lines>{{"druga firma"}}));
}

// A record is read only when it is a regular file of this user's with one name; anything else
// at its name is said and left, the run goes on, and a rebuild refuses. Nothing loops.
class RebuildRecordFile : public Rebuild {
 protected:
  const std::string kRecordText =
      "Velmor rekonstrukcija\nproces 1\nbaza /x\noriginal 1:1\nkorak gasenje\nugasena 1\n";

  void SetUp() override {
    Rebuild::SetUp();
    upgraded = upgradedDatabase();
  }

  // make puts something at the record's name; why is what it is said to be. False from make:
  // the machine cannot make it (reason given).
  void expectRefused(const std::function<std::string(const std::string& record)>& make,
                     const std::string& why) {
    vt::TempFolder scratch;
    const std::string dbpath = copyIntoWorkingFolder(upgraded);
    const std::string record = dbpath + ".rekonstrukcija";
    if (const std::string refused = make(record); !refused.empty()) GTEST_SKIP() << refused;
    const ino_t before = vt::fileInode(dbpath);
    const std::string said = kLeftover + record + " nije zapis Velmora (" + why;

    // The next start says it and goes on with the upgrade; it does not spin.
    const vt::ProcessResult next = up::runUnattended(dbpath);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.out.find("\n" + said), std::string::npos) << next.out.substr(0, 600);

    window.lines.clear();
    EXPECT_EQ(rebuild(dbpath), Outcome::Failed);
    ASSERT_FALSE(window.lines.empty());
    EXPECT_TRUE(
        window.lines.back().starts_with(kNotStarted + record + " nije zapis Velmora (" + why))
        << window.lines.back();
    EXPECT_EQ(vt::fileInode(dbpath), before);
    EXPECT_TRUE(std::filesystem::symlink_status(record).type() !=
                std::filesystem::file_type::not_found);
    EXPECT_FALSE(vt::fileExists("backups.fbk"));
  }

  std::string upgraded;
};

TEST_F(RebuildRecordFile, ThatIsNoRegularFileOfOursIsRefused) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& record)> make;
    std::string why;
  };
  const Case cases[] = {
      {"a symbolic link to a record",
       [&](const std::string& record) {
         vt::writeFile("negde.txt", kRecordText);
         std::filesystem::create_symlink(W() + "/negde.txt", record);
         return std::string();
       },
       "simbolička veza"},
      {"a symbolic link to nothing",
       [&](const std::string& record) {
         std::filesystem::create_symlink(W() + "/nema", record);
         return std::string();
       },
       "simbolička veza"},
      {"a folder",
       [](const std::string& record) {
         std::filesystem::create_directory(record);
         return std::string();
       },
       "folder"},
      {"a pipe",
       [](const std::string& record) {
         EXPECT_EQ(::mkfifo(record.c_str(), 0600), 0);
         return std::string();
       },
       "nije obična datoteka"},
      {"a record with a second name",
       [&](const std::string& record) {
         vt::writeFile(record, kRecordText);
         std::filesystem::create_hard_link(record, W() + "/drugo-ime");
         return std::string();
       },
       "ima više imena (tvrde veze)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefused(c.make, c.why);
  }
}

TEST_F(RebuildRecordFile, OfAnotherUserIsRefused) {
  expectRefused(
      [&](const std::string& record) {
        vt::writeFile(record, kRecordText);
        return vt::giveToNobody(record);
      },
      "pripada drugom korisniku (uid ");
}

// The record names the database by its resolved path: a start that names the same file another
// way (relative to the working folder, or through a linked folder) settles a cut-off rebuild.
TEST_F(Rebuild, CutOffRebuildIsSettledWhateverThePathsSpelling) {
  struct Case {
    const char* name;
    const char* killAt;  // the batch line the kill comes at, after it ran
    std::string spelling;
    Lines said;
    bool restoredAtPath;
  };
  const Case cases[] = {
      {"relative, after the restore",
       "gbak -c",
       "knjig.fdb",
       {"povraćaj knjig.fdbnew, za koji zapis ne beleži da je završen - obrisano.",
        "baza knjig.fdb vraćena u rad."},
       false},
      {"through a linked folder, after the swap",
       "move \"{D}new\"",
       "{L}/knjig.fdb",
       {"povraćena baza je već bila na {L}/knjig.fdb; originalna baza {L}/knjig.fdbtmp "
        "obrisana."},
       true},
  };
  const std::string upgraded = upgradedDatabase();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::TempFolder scratch;
    const std::string dbpath = copyIntoWorkingFolder(upgraded);
    const std::string linked = scratch.file("veza");
    std::filesystem::create_directory_symlink(W(), linked);
    auto expand = [&](std::string text) {
      text = expanded(text, dbpath);
      for (auto at = text.find("{L}"); at != std::string::npos; at = text.find("{L}"))
        text.replace(at, 3, linked);
      return text;
    };
    const ino_t original = vt::fileInode(dbpath);
    vt::writeFile("interpreter", "#!/bin/sh\nif grep -q '^" + expand(c.killAt) + "' a.bat; then\n" +
                                     "  \"" + vt::commandInterpreterExecutable() + "\" \"$@\"\n" +
                                     "  kill -9 $PPID\n  exit 1\nfi\nexec \"" +
                                     vt::commandInterpreterExecutable() + "\" \"$@\"\n");
    ::chmod("interpreter", 0755);
    ASSERT_EQ(vt::runProcess(vt::rebuildDriverExecutable(), {dbpath},
                             {"VELMOR_CMD=" + W() + "/interpreter"})
                  .status,
              128 + SIGKILL);
    ASSERT_TRUE(vt::fileExists(dbpath + ".rekonstrukcija"));

    const std::string spelling = expand(c.spelling);
    vt::writeSettings(spelling);
    const vt::ProcessResult next = up::runUnattended(spelling);

    EXPECT_EQ(next.status, 0) << next.err;
    Lines said;
    for (const std::string& line : up::outputLines(next.out)) {
      if (line.starts_with(kLeftover)) said.push_back(line.substr(kLeftover.size()));
    }
    Lines expected;
    for (const std::string& line : c.said) expected.push_back(expand(line));
    EXPECT_EQ(said, expected);
    EXPECT_FALSE(vt::fileExists(dbpath + ".rekonstrukcija"));
    EXPECT_EQ(vt::fileInode(dbpath) != original, c.restoredAtPath);
    EXPECT_EQ(vt::value(dbpath, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), "0");
    EXPECT_EQ(sample(dbpath), sampleExpected());
    window.lines.clear();
    EXPECT_EQ(rebuild(spelling), Outcome::Done);
  }
}

// How far the restore had got, as the record says it, whether this version wrote the record or
// the one before it (which recorded no check, only the swap's step after it): the start says no
// more than the record knows, and decides as before.
TEST_F(Rebuild, RestoreSideFileIsSaidAsFarAsTheRecordKnows) {
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  const std::string ended = up::outputLines(vt::runProcess("sh", {"-c", "echo $$"}).out).front();
  const std::string checked =
      "povraćena baza {D}new je prošla proveru, ali nije zauzela mesto originalne - obrisana.";
  struct Case {
    const char* name;
    const char* step;
    bool restoredRecorded;
    bool checkRecorded;
    std::string said;
  };
  const Case cases[] = {
      {"the restore begun", "povracaj", false, false,
       "povraćaj {D}new, za koji zapis ne beleži da je završen - obrisano."},
      {"the restore ended", "provera", true, false,
       "povraćena baza {D}new, za koju zapis ne beleži da je prošla proveru - obrisana."},
      {"the check passed", "provera", true, true, checked},
      {"the swap's step, as the version before recorded it", "zamena", true, false, checked},
  };
  const ino_t original = vt::fileInode(dbpath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::copy_file(dbpath, dbpath + "new");
    std::string text = "Velmor rekonstrukcija\nproces " + ended + "\nbaza " + dbpath +
                       "\noriginal " + velmor::fileId(dbpath)->text() + "\nkorak " + c.step +
                       "\nugasena 0\npovracaj 1\n";
    if (c.restoredRecorded) text += "povracena " + velmor::fileId(dbpath + "new")->text() + "\n";
    if (c.checkRecorded) text += "proverena 1\n";
    vt::writeFile(dbpath + ".rekonstrukcija", text);
    window.lines.clear();

    velmor::Upgrade(window, dbpath).resolveRebuildLeftovers();

    EXPECT_EQ(window.lines, Lines{kLeftover + expanded(c.said, dbpath)});
    EXPECT_FALSE(vt::fileExists(dbpath + "new"));
    EXPECT_FALSE(vt::fileExists(dbpath + ".rekonstrukcija"));
    EXPECT_EQ(vt::fileInode(dbpath), original);
  }
}

// Side files of the record that a killed writer left (knjig.fdb.rekonstrukcija.<process>) are
// removed by the next start and said as what they are, when their content is a record of
// Velmor's as the record itself is read, or when they are empty (a writer on a file system
// without unnamed files names its side file before the first write). Anything else at such a
// name, and a number no process can have, is named and left, and keeps no rebuild from
// starting; a live process's is not touched, one that ended and is not reaped is no live one.
TEST_F(Rebuild, RecordSideFilesOfDeadWritersAreRemovedOnlyWhenTheyAreRecords) {
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  const std::string record = dbpath + ".rekonstrukcija";
  const std::string recordText = "Velmor rekonstrukcija\nproces 1\nbaza " + dbpath +
                                 "\noriginal 1:1\nkorak kopija\nugasena 1\npovracaj 0\n";
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>((i * 73 + 11) % 256);
  const std::string otherText = "Velmor rekonstrukcija\nproces 1\nbaza " + W() +
                                "/druga/knjig.fdb\noriginal 1:1\nkorak kopija\nugasena 1\n"
                                "povracaj 0\n";
  // Each case has a process of its own that has ended (reaped, unless said).
  auto deadSide = [&] {
    const vt::ProcessResult ended = vt::runProcess("sh", {"-c", "echo $$"});
    return record + "." + up::outputLines(ended.out).front();
  };
  const Zombie zombie;
  if (!zombie.made()) GTEST_SKIP() << "no process can be started";
  const std::string notARecord =
      "{S} nije zapis Velmora (sadržaj nije zapis rekonstrukcije); "
      "uklonite ga ili premestite.";
  struct Case {
    const char* name;
    std::function<void(const std::string& side)> make;
    std::string said;  // {S}: the side file
    bool kept;
    std::string side = {};  // the side file's name, when not of a process that has ended
  };
  const Case cases[] = {
      {"a record", [&](const std::string& side) { vt::writeFile(side, recordText); },
       "nedovršen zapis {S} - obrisan.", false},
      {"a record of a writer that ended and is not reaped",
       [&](const std::string& side) { vt::writeFile(side, recordText); },
       "nedovršen zapis {S} - obrisan.", false, record + "." + zombie.number()},
      {"a record of another database",
       [&](const std::string& side) { vt::writeFile(side, otherText); },
       "zapis {S} je za drugu bazu (" + W() +
           "/druga/knjig.fdb) i nije dobio ime zapisa - obrisan.",
       false},
      {"empty", [](const std::string& side) { vt::writeFile(side, ""); },
       "prazan pomoćni fajl zapisa {S} - obrisan.", false},
      {"a person's text",
       [](const std::string& side) { vt::writeFile(side, "vazno - moj fajl\n"); }, notARecord,
       true},
      {"random bytes", [&](const std::string& side) { vt::writeFile(side, bytes); }, notARecord,
       true},
      {"the head of a record",
       [](const std::string& side) { vt::writeFile(side, "Velmor rekonstrukcija\nproces 1\n"); },
       notARecord, true},
      {"a symbolic link to a record",
       [&](const std::string& side) {
         vt::writeFile(W() + "/negde.txt", recordText);
         std::filesystem::create_symlink(W() + "/negde.txt", side);
       },
       "{S} nije zapis Velmora (simbolička veza); uklonite ga ili premestite.", true},
      {"a record under a number no process can have",
       [&](const std::string& side) { vt::writeFile(side, recordText); },
       "{S} nije pomoćni fajl zapisa Velmora (broj u imenu nije broj procesa); uklonite ga ili "
       "premestite.",
       true, record + ".1234567890"},
  };
  Lines expected;
  std::map<std::string, std::string> kept;
  for (const Case& c : cases) {
    const std::string side = c.side.empty() ? deadSide() : c.side;
    c.make(side);
    std::string said = c.said;
    said.replace(said.find("{S}"), 3, side);
    expected.push_back(kLeftover + said);
    if (c.kept) kept[side] = vt::readFile(side);
  }
  vt::Child live("sleep", {"60"}, {}, "sleep.out", "sleep.err");
  const std::string alive = record + "." + std::to_string(live.pid());
  vt::writeFile(alive, recordText);

  velmor::Upgrade(window, dbpath).resolveRebuildLeftovers();

  std::sort(expected.begin(), expected.end());
  Lines said = window.lines;
  std::sort(said.begin(), said.end());
  EXPECT_EQ(said, expected);
  EXPECT_FALSE(vt::fileExists(dbpath + ".rekonstrukcija"));
  for (const auto& [side, content] : kept) EXPECT_EQ(vt::readFile(side), content) << side;
  EXPECT_EQ(vt::readFile(alive), recordText);

  // What is left is in no rebuild's way.
  window.lines.clear();
  EXPECT_EQ(rebuild(dbpath), Outcome::Done);
  for (const auto& [side, content] : kept) EXPECT_EQ(vt::readFile(side), content) << side;
}

// The backup holds the whole books: it is made private (0600) and only then gets the database's
// owner and group and no right the database does not grant.
class RebuildBackup : public Rebuild {
 protected:
  // A rebuild of a database with the mode (of the user nobody, when toNobody) whose backup must
  // get backupMode and the database's owner and group.
  void expectPrivate(mode_t mode, bool toNobody, mode_t backupMode) {
    vt::installRebuildTools();
    // Records the rights of the backup gbak is given, as gbak finds it.
    standInGbak(std::string("for target in \"$@\"; do :; done\n") +
                "if [ \"$2\" = -t ]; then stat -c '%a' \"$target\" >> modes.txt; fi\n" + "exec " +
                vt::kSystemGbak + " \"$@\"\n");
    const std::string dbpath = W() + "/knjig.fdb";
    makeDatabase(dbpath);
    vt::writeSettings(dbpath);
    if (toNobody) {
      if (const std::string refused = vt::giveToNobody(dbpath); !refused.empty()) {
        GTEST_SKIP() << refused;
      }
    }
    ASSERT_EQ(::chmod(dbpath.c_str(), mode), 0);
    struct stat database {};
    ASSERT_EQ(::stat(dbpath.c_str(), &database), 0);

    EXPECT_EQ(rebuild(dbpath), Outcome::Done);

    EXPECT_EQ(vt::readFile("modes.txt"), "600\n");
    struct stat backupInfo {};
    ASSERT_EQ(::stat("backups.fbk", &backupInfo), 0);
    EXPECT_EQ(backupInfo.st_mode & 07777, backupMode);
    EXPECT_EQ(backupInfo.st_uid, database.st_uid);
    EXPECT_EQ(backupInfo.st_gid, database.st_gid);
    struct stat after {};
    ASSERT_EQ(::stat(dbpath.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, database.st_uid);
  }
};

TEST_F(RebuildBackup, HasTheDatabasesRightsAndNoMore) {
  struct Case {
    mode_t mode;
    mode_t backupMode;
  };
  for (const Case& c : {Case{0600, 0600}, Case{0664, 0664}, Case{0755, 0644}}) {
    SCOPED_TRACE(c.mode);
    vt::TempFolder scratch;
    env::resetLibCacheForTests();
    expectPrivate(c.mode, false, c.backupMode);
  }
}

// A database chowned to another user: the backup is that user's too (only root can give it).
TEST_F(RebuildBackup, OfAnotherUsersDatabaseIsThatUsers) {
  struct Case {
    mode_t mode;
    mode_t backupMode;
  };
  for (const Case& c : {Case{0640, 0640}, Case{0660, 0660}}) {
    SCOPED_TRACE(c.mode);
    vt::TempFolder scratch;
    env::resetLibCacheForTests();
    expectPrivate(c.mode, true, c.backupMode);
    if (IsSkipped()) return;
  }
}

// gbak reads the backup for the restore from its standard input, which is open for reading
// only: nothing it runs can write the backup through it.
TEST_F(RebuildBackup, ReachesTheRestoreReadOnly) {
  vt::installRebuildTools();
  // Records the flags of the restore's standard input, as gbak has it.
  standInGbak(std::string("if [ \"$1\" = -c ]; then grep '^flags:' /proc/$$/fdinfo/0 > ") +
              "stdin.txt; fi\nexec " + vt::kSystemGbak + " \"$@\"\n");
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  EXPECT_EQ(rebuild(dbpath), Outcome::Done);
  EXPECT_EQ(sample(dbpath), sampleExpected());
  const std::string line = vt::readFile("stdin.txt");
  ASSERT_TRUE(line.starts_with("flags:")) << line;
  const unsigned long flags = std::stoul(line.substr(6), nullptr, 8);
  EXPECT_EQ(flags & O_ACCMODE, static_cast<unsigned long>(O_RDONLY)) << line;
}

// After the swap nothing says the database was left as it was: the outcome says the restored
// database is in place and what failed after it.
TEST_F(Rebuild, FailureAfterTheSwapSaysTheRestoredDatabaseIsInPlace) {
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  const ino_t before = vt::fileInode(dbpath);
  // The original's second name cannot go: the interpreter fails the deletion.
  vt::writeFile("interpreter",
                "#!/bin/sh\nif grep -q '^del' a.bat; then\n"
                "  echo 'velmor-cmd: uredjaj nije spreman' >&2\n  exit 1\nfi\n"
                "exec \"" +
                    vt::commandInterpreterExecutable() + "\" \"$@\"\n");
  ::chmod("interpreter", 0755);
  setenv("VELMOR_CMD", (W() + "/interpreter").c_str(), 1);

  EXPECT_EQ(rebuild(dbpath), Outcome::Failed);

  const std::string reason = "Drugo ime originalne baze " + dbpath +
                             "tmp nije moglo da se obriše; sledeće pokretanje Velmora će ga "
                             "obrisati.";
  Lines expected = commands(dbpath, 7);
  expected.push_back(reason);
  expected.push_back("velmor-cmd: uredjaj nije spreman");
  expected.push_back("Rekonstrukcija je delimično završena - povraćena baza je na mestu " + dbpath +
                     ", ali posle zamene nije uspelo: " + reason);
  EXPECT_EQ(window.lines, expected);
  for (const std::string& line : window.lines) EXPECT_NE(line, kFailed);
  EXPECT_NE(vt::fileInode(dbpath), before);
  EXPECT_EQ(sample(dbpath), sampleExpected());
  // What the interpreter could not delete, the rebuild's own clean-up did.
  EXPECT_FALSE(vt::fileExists(dbpath + "tmp"));
  EXPECT_FALSE(vt::fileExists(dbpath + ".rekonstrukcija"));
}

// Undoing that cannot end still ends with one outcome line, giving the reason and naming what
// is left for a person; a stop says it on standard error too, whatever its clean-up meets.
TEST_F(Rebuild, UndoThatCannotEndNamesWhatIsLeft) {
  vt::installRebuildTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  const ino_t before = vt::fileInode(dbpath);
  const std::string undo =
      " - baza nije zamenjena, ali vraćanje nije završeno (" + dbpath +
      "new ne može da se obriše: Is a directory); za pregled su ostali: " + dbpath + "new.";
  // The restore leaves a folder where its file should be, which nothing may delete.
  auto restoreLeavesAFolder = [&](const std::string& then) {
    standInGbak(
        "for target in \"$@\"; do :; done\nif [ \"$1\" = -c ]; then\n"
        "  mkdir \"$target\" && echo x > \"$target/x\"\n" +
        then + "\nfi\nexec " + vt::kSystemGbak + " \"$@\"\n");
  };

  restoreLeavesAFolder("exit 1");
  EXPECT_EQ(rebuild(dbpath), Outcome::Failed);
  ASSERT_FALSE(window.lines.empty());
  EXPECT_EQ(window.lines.back(), "Rekonstrukcija nije uspela" + undo);
  EXPECT_EQ(vt::fileInode(dbpath), before);
  EXPECT_EQ(vt::value(dbpath, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), "0");
  EXPECT_TRUE(vt::fileExists(dbpath + ".rekonstrukcija"));
  std::filesystem::remove_all(dbpath + "new");
  window.lines.clear();
  velmor::Upgrade(window, dbpath).resolveRebuildLeftovers();
  EXPECT_FALSE(vt::fileExists(dbpath + ".rekonstrukcija"));

  // A stop while the restore runs, its folder left behind.
  restoreLeavesAFolder("sleep 60");
  vt::Child driver(vt::rebuildDriverExecutable(), {dbpath}, {}, "driver.out", "driver.err");
  ASSERT_TRUE(
      vt::waitUntil([&] { return vt::fileExists(dbpath + "new/x"); }, std::chrono::seconds(60)));
  driver.signal(SIGTERM);
  EXPECT_EQ(driver.waitFor(std::chrono::seconds(30)), std::optional<int>(128 + SIGTERM));
  const Lines out = up::outputLines(vt::readFile("driver.out"));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), "Rekonstrukcija je prekinuta" + undo);
  EXPECT_EQ(vt::readFile("driver.err"),
            "Velmor je zaustavljen pre kraja rekonstrukcije; baza nije zamenjena, ali vraćanje "
            "nije završeno (" +
                dbpath + "new ne može da se obriše: Is a directory); za pregled su ostali: " +
                dbpath + "new. Pokrenite Velmor ponovo.\n");
  EXPECT_EQ(vt::fileInode(dbpath), before);
  EXPECT_EQ(sample(dbpath), sampleExpected());
}

// No path becomes a command in any branch: a database on a server is backed up into the
// working folder, whose path must fit in one word too.
TEST_F(Rebuild, WorkingFolderThatWouldBreakTheBatchLineRunsNothing) {
  const std::string name = "radni\nfolder";
  std::filesystem::create_directory(name);
  ASSERT_EQ(::chdir(name.c_str()), 0);
  vt::installRebuildTools();

  EXPECT_EQ(rebuild("localhost:/podaci/knjig.fdb"), Outcome::Failed);

  EXPECT_EQ(window.lines, Lines{kNotStarted + "putanja " +
                                velmor::db::escapeControlCharacters(W() + "/backups.fbk") +
                                " ne može da bude deo komande."});
  for (const char* file : {"a.bat", "backups.fbknew", "backups.fbk", "backups.fbk.rekonstrukcija"})
    EXPECT_FALSE(vt::fileExists(file)) << file;
}

}  // namespace
