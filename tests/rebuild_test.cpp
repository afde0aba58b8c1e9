// The rebuild by backup and restore, with the real gbak on real databases. Stand-in "gbak"
// scripts in the working folder make a backup or a restore fail or record what gbak was given;
// the states that a cut-off rebuild leaves behind are made by hand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/upgrade.h"
#include "db/fb.h"
#include "env/support.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace env = velmor::env;
namespace vt = velmor::testing;
namespace up = velmor::testing::upgraded;
using Lines = std::vector<std::string>;

const std::string kFailed = "Rekonstrukcija nije uspela - baza je ostavljena kakva je bila.";
const std::string kLeftover = "Ostatak prekinute rekonstrukcije: ";

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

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
  static std::vector<Lines> sample(const std::string& path) {
    return vt::rows(path, "SELECT ID, NAZIV FROM UZORAK ORDER BY ID");
  }
  static std::vector<Lines> sampleExpected() {
    return {{"1", "Čačak"}, {"2", "đak, šećer, žaba"}, {"3", ""}};
  }

  // The lines of a rebuild that succeeds, in order: each command, and the check of the
  // restored file before it takes the database's place.
  Lines commands(const std::string& dbpath) const {
    return {"gbak -v -t -user SYSDBA " + quoted(dbpath) + " " + quoted(backup() + "new"),
            "move " + quoted(backup() + "new") + " " + quoted(backup()),
            "gbak -c -v -user SYSDBA " + quoted(backup()) + " " + quoted(dbpath + "new"),
            "Provera povraćene baze " + dbpath + "new",
            "mklink /H " + quoted(dbpath + "tmp") + " " + quoted(dbpath),
            "move " + quoted(dbpath + "new") + " " + quoted(dbpath),
            "del " + quoted(dbpath + "tmp")};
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
    // Every line is in log.txt too, and the end of the rebuild after them.
    for (const std::string& line : commands(dbpath)) {
      EXPECT_NE(vt::readFile("log.txt").find(">" + line + "\r\n"), std::string::npos) << line;
    }
    EXPECT_NE(vt::readFile("log.txt").find(">Rekonstrukcija je završena.\r\n"), std::string::npos);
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

  ASSERT_EQ(window.lines.size(), 2u);
  EXPECT_TRUE(window.lines[0].starts_with("Baza " + dbpath + " se ne otvara: ")) << window.lines[0];
  EXPECT_EQ(window.lines[1], kFailed);
  EXPECT_EQ(vt::readFile(dbpath), junk);
  for (const char* file : {"backups.fbk", "backups.fbknew", "knjig.fdbtmp", "knjig.fdbnew"}) {
    EXPECT_FALSE(vt::fileExists(file)) << file;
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
    ASSERT_EQ(window.lines.size(), expected.size() + 2);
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
  EXPECT_TRUE(window.lines[window.lines.size() - 2].starts_with("Cannot write a.bat"))
      << window.lines[window.lines.size() - 2];
  EXPECT_EQ(window.lines.back(), kFailed);
  EXPECT_EQ(vt::fileInode(dbpath), before);
  EXPECT_EQ(sample(dbpath), sampleExpected());
  for (const char* side : {"tmp", "new"}) EXPECT_FALSE(vt::fileExists(dbpath + side)) << side;
}

// What a rebuild cut off by a kill or a power cut leaves behind, in every state its steps pass
// through (and those that an earlier way of rebuilding, which renamed the database aside
// before restoring over its path, passed through): the next start says what it found and what
// it did, never loses a complete copy, and a rebuild works again afterwards.
TEST_F(Rebuild, LeftoversOfACutOffRebuildAreResolved) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string said;               // the line the next start says (after the common beginning)
    bool originalAtPath;            // the database at the path afterwards is the original file
    std::vector<std::string> kept;  // files left afterwards, besides the database
    Outcome nextRebuild;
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
  const Case cases[] = {
      {"the original has its second name",
       [](const std::string& db) { std::filesystem::create_hard_link(db, db + "tmp"); },
       "{D}tmp je drugo ime iste baze - uklonjeno.",
       true,
       {},
       Outcome::Done},
      {"the original was renamed aside, no database at the path",
       [](const std::string& db) { std::filesystem::rename(db, db + "tmp"); },
       "baze nije bilo na {D}; originalna baza vraćena iz {D}tmp.",
       true,
       {},
       Outcome::Done},
      {"a restore over the path was cut short (left shut down)",
       [&](const std::string& db) {
         std::filesystem::rename(db, db + "tmp");
         restoreOf(db + "tmp", db);
         vt::exec(db, "DELETE FROM UZORAK WHERE ID = 3");
         ASSERT_EQ(vt::runProcess("gfix", {"-shut", "single", "-force", "0", "-user", "SYSDBA", db})
                       .status,
                   0);
       },
       "{D} je nedovršen povraćaj (u režimu gašenja (single shutdown)); originalna baza vraćena "
       "iz {D}tmp.",
       true,
       {},
       Outcome::Done},
      {"a restore over the path was cut short (no database yet)",
       [](const std::string& db) {
         std::filesystem::rename(db, db + "tmp");
         vt::writeFile(db, "pocetak");
       },
       "{D} je nedovršen povraćaj (ne otvara se: ",
       true,
       {},
       Outcome::Done},
      {"the restore over the path had finished",
       [&](const std::string& db) {
         std::filesystem::rename(db, db + "tmp");
         restoreOf(db + "tmp", db);
       },
       "{D} je potpuna povraćena baza; originalna baza {D}tmp obrisana.",
       false,
       {},
       Outcome::Done},
      {"the restored database was used since",
       [&](const std::string& db) {
         std::filesystem::rename(db, db + "tmp");
         restoreOf(db + "tmp", db);
         vt::exec(db, "INSERT INTO UZORAK VALUES (4, 'novi red')");
       },
       "{D}tmp i {D} se razlikuju (tabela UZORAK ima 4 redova umesto 3); obe su ostavljene - "
       "uporedite ih pre nove rekonstrukcije.",
       false,
       {"tmp"},
       Outcome::Failed},
      {"the side file of the restore",
       [](const std::string& db) { vt::writeFile(db + "new", "pola baze"); },
       "nedovršen povraćaj {D}new - obrisano.",
       true,
       {},
       Outcome::Done},
      {"the side file of the backup",
       [](const std::string&) { vt::writeFile("backups.fbknew", "pola kopije"); },
       "nedovršena rezervna kopija {W}/backups.fbknew - obrisano.",
       true,
       {},
       Outcome::Done},
  };
  // An upgraded database: the next start is a run that changes little.
  const std::string upgraded = folder.file("upgraded.fdb");
  makeDatabase(upgraded);
  vt::writeSettings(upgraded);
  ASSERT_EQ(up::runUnattended(upgraded).status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::TempFolder scratch;
    env::resetLibCacheForTests();
    vt::installRebuildTools();
    const std::string dbpath = W() + "/knjig.fdb";
    std::filesystem::copy_file(upgraded, dbpath);
    vt::writeSettings(dbpath);
    const std::string settings = vt::readFile("connection.ini");
    const ino_t original = vt::fileInode(dbpath);
    c.make(dbpath);
    if (::testing::Test::HasFatalFailure()) return;
    auto expand = [&](std::string text) {
      for (auto at = text.find("{D}"); at != std::string::npos; at = text.find("{D}"))
        text.replace(at, 3, dbpath);
      for (auto at = text.find("{W}"); at != std::string::npos; at = text.find("{W}"))
        text.replace(at, 3, W());
      return text;
    };

    // The next start: an unattended run of the built program.
    const vt::ProcessResult next = up::runUnattended(dbpath);
    const std::string said = kLeftover + expand(c.said);
    EXPECT_NE(next.out.find("\n" + said), std::string::npos) << next.out.substr(0, 600);
    EXPECT_NE(vt::readFile("log.txt").find(">" + said), std::string::npos);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(vt::readFile("connection.ini"), settings);
    EXPECT_FALSE(vt::fileExists("connection.rez"));
    if (c.originalAtPath) {
      EXPECT_EQ(vt::fileInode(dbpath), original);
    }
    EXPECT_EQ(vt::value(dbpath, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), "0");
    EXPECT_EQ(sample(dbpath).size(), c.kept.empty() ? 3u : 4u);
    for (const char* side : {"tmp", "new"}) {
      const bool kept = std::find(c.kept.begin(), c.kept.end(), side) != c.kept.end();
      EXPECT_EQ(vt::fileExists(dbpath + side), kept) << side;
    }
    EXPECT_FALSE(vt::fileExists("backups.fbknew"));

    // A rebuild afterwards.
    window.lines.clear();
    EXPECT_EQ(rebuild(dbpath), c.nextRebuild);
    if (c.nextRebuild == Outcome::Done) {
      EXPECT_EQ(window.lines, commands(dbpath));
      EXPECT_EQ(sample(dbpath), sampleExpected());
    } else {
      ASSERT_FALSE(window.lines.empty());
      EXPECT_EQ(window.lines.back(), kFailed);
      // Neither copy was touched.
      EXPECT_TRUE(vt::fileExists(dbpath + "tmp"));
      EXPECT_EQ(sample(dbpath + "tmp"), sampleExpected());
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
                                                 "new\n-c\n-v\n-user\nSYSDBA\n" + backup() + "\n" +
                                                 dbpath + "new\n");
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
    EXPECT_EQ(window.lines, (Lines{"Putanja baze " + velmor::db::escapeControlCharacters(dbpath) +
                                       " ne može da bude deo komande.",
                                   kFailed}));
    EXPECT_FALSE(vt::fileExists("ubaceno"));
    EXPECT_EQ(vt::readFile("zrtva.txt"), "ostaje");
    EXPECT_FALSE(vt::fileExists("backups.fbk"));
  }
}

}  // namespace
