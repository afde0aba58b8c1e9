// The rebuild by backup and restore, with the real gbak on real databases. Stand-in "gbak"
// scripts in the working folder make a restore fail or record what gbak was given.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/upgrade.h"
#include "env/support.h"
#include "tests/support/testing.h"

namespace {

namespace env = velmor::env;
namespace vt = velmor::testing;
using Lines = std::vector<std::string>;

const char* const kRealGbak = "/usr/bin/gbak";
const char* const kSystemClient = "/usr/lib/x86_64-linux-gnu/libfbclient.so.2";
const std::string kFailed = "Rekonstrukcija nije uspela - baza je ostavljena kakva je bila.";

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

ino_t inode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_ino;
}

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

  // The two tool files the rebuild looks for in the working folder.
  void installTools() {
    std::filesystem::create_symlink(kRealGbak, "gbak");
    std::filesystem::create_symlink(kSystemClient, "libfbclient.so");
  }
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

  // The commands A to E as the log list shows them.
  Lines commands(const std::string& dbpath) const {
    return {"del " + quoted(backup()),
            "gbak -v -t -user SYSDBA " + quoted(dbpath) + " " + quoted(backup()),
            "rename " + quoted(dbpath) + " " + quoted(dbpath + "tmp"),
            "gbak -c -v -user SYSDBA " + quoted(backup()) + " " + quoted(dbpath),
            "del " + quoted(dbpath + "tmp")};
  }

  void rebuild(const std::string& dbpath, const std::string& code = "418") {
    velmor::Upgrade(window, dbpath).rebuild(code);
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
    installTools();
    std::string dbpath = c.dbpath;
    if (dbpath.starts_with("{W}")) dbpath = W() + dbpath.substr(3);
    std::filesystem::create_directories(std::filesystem::absolute(dbpath).parent_path());
    makeDatabase(dbpath);
    vt::writeSettings(dbpath);
    const ino_t before = inode(dbpath);
    window.lines.clear();

    rebuild(dbpath, c.typed);

    EXPECT_EQ(window.lines, commands(dbpath));
    // A restored file, not the old one left in place, and it opens with its data.
    EXPECT_NE(inode(dbpath), before);
    EXPECT_EQ(sample(dbpath), sampleExpected());
    EXPECT_EQ(vt::generatorValue(dbpath, "GEN_UZORAK"), 41);
    EXPECT_TRUE(vt::relationExists(dbpath, "USERS"));
    EXPECT_TRUE(vt::fileExists("backups.fbk"));
    EXPECT_FALSE(vt::fileExists(dbpath + "tmp"));
    EXPECT_FALSE(vt::fileExists("a.bat"));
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
  installTools();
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
    installTools();
    std::filesystem::remove(missing);
    rebuild(dbpath);
    EXPECT_TRUE(window.events.empty());
    EXPECT_FALSE(vt::fileExists("backups.fbk"));
    EXPECT_EQ(vt::readFile(dbpath), content);
    std::filesystem::remove("gbak");
    std::filesystem::remove("libfbclient.so");
  }
}

TEST_F(Rebuild, FailedBackupLeavesTheFileUntouched) {
  installTools();
  const std::string dbpath = W() + "/knjig.fdb";
  std::string junk;
  for (int i = 0; i < 2000; ++i) junk += "nije baza podataka\n";
  vt::writeFile(dbpath, junk);
  vt::writeSettings(dbpath);

  rebuild(dbpath);

  const Lines all = commands(dbpath);
  EXPECT_EQ(window.lines, (Lines{all[0], all[1], all[3], kFailed}));
  EXPECT_EQ(vt::readFile(dbpath), junk);
  EXPECT_FALSE(vt::fileExists("backups.fbk"));
  EXPECT_FALSE(vt::fileExists(dbpath + "tmp"));
}

// Only a backup that both ends well and leaves its file lets the database be moved aside.
TEST_F(Rebuild, DoubtfulBackupLeavesTheDatabaseInPlace) {
  struct Case {
    const char* name;
    bool writesFile;
    int status;
  };
  const Case cases[] = {
      {"fails after a partial file", true, 1},
      {"reports success without a file", false, 0},
  };
  installTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  const ino_t before = inode(dbpath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standInGbak(std::string("for a in \"$@\"; do\n") + "  if [ \"$a\" = -t ]; then\n" +
                "    for target in \"$@\"; do :; done\n" +
                (c.writesFile ? "    printf 'pola kopije' > \"$target\"\n" : "") + "    exit " +
                std::to_string(c.status) + "\n" + "  fi\n" + "done\n" + "exec " + kRealGbak +
                " \"$@\"\n");
    window.lines.clear();

    rebuild(dbpath);

    const Lines all = commands(dbpath);
    EXPECT_EQ(window.lines, (Lines{all[0], all[1], all[3], kFailed}));
    EXPECT_EQ(inode(dbpath), before);
    EXPECT_EQ(sample(dbpath), sampleExpected());
    EXPECT_FALSE(vt::fileExists(dbpath + "tmp"));
  }
}

// gbak's exit status is not trusted: a restore that fails, or one that reports success but
// leaves no usable database, puts the original file back.
TEST_F(Rebuild, FailedRestorePutsTheOriginalBack) {
  struct Case {
    const char* name;
    bool leavesJunk;  // a partial file at the target
    int status;
  };
  const Case cases[] = {
      {"fails", false, 1},
      {"fails after a partial file", true, 1},
      {"reports success over a broken file", true, 0},
  };
  installTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standInGbak(std::string("for a in \"$@\"; do\n") + "  if [ \"$a\" = -c ]; then\n" +
                "    for target in \"$@\"; do :; done\n" +
                (c.leavesJunk ? "    printf 'pola baze' > \"$target\"\n" : "") + "    exit " +
                std::to_string(c.status) + "\n" + "  fi\n" + "done\n" + "exec " + kRealGbak +
                " \"$@\"\n");
    const ino_t before = inode(dbpath);
    window.lines.clear();

    rebuild(dbpath);

    Lines expected = commands(dbpath);
    expected.back() = kFailed;
    EXPECT_EQ(window.lines, expected);
    EXPECT_EQ(inode(dbpath), before);
    EXPECT_EQ(sample(dbpath), sampleExpected());
    EXPECT_FALSE(vt::fileExists(dbpath + "tmp"));
    EXPECT_TRUE(vt::fileExists("backups.fbk"));
  }
}

// The batch runner itself fails for the restore (here: "a.bat" cannot be written any more once
// the database was moved aside): the database is put back before the error goes on.
TEST_F(Rebuild, RunnerFailureDuringTheRestorePutsTheOriginalBack) {
  installTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  // An interpreter that, after the move, leaves a folder where "a.bat" must be written.
  vt::writeFile("interpreter", "#!/bin/sh\n\"" + vt::commandInterpreterExecutable() +
                                   "\" \"$@\"\nstatus=$?\n"
                                   "if grep -q '^rename' a.bat; then rm -f a.bat; mkdir a.bat; fi\n"
                                   "exit $status\n");
  ::chmod("interpreter", 0755);
  setenv("VELMOR_CMD", (W() + "/interpreter").c_str(), 1);
  const ino_t before = inode(dbpath);

  EXPECT_THROW(rebuild(dbpath), env::IoError);

  EXPECT_EQ(inode(dbpath), before);
  EXPECT_EQ(sample(dbpath), sampleExpected());
  EXPECT_FALSE(vt::fileExists(dbpath + "tmp"));
}

// A moved-aside file left by an earlier run is never replaced: the rebuild stops short.
TEST_F(Rebuild, EarlierMovedAsideFileIsKept) {
  installTools();
  const std::string dbpath = W() + "/knjig.fdb";
  makeDatabase(dbpath);
  vt::writeSettings(dbpath);
  vt::writeFile(dbpath + "tmp", "ranija kopija");
  const ino_t before = inode(dbpath);

  rebuild(dbpath);

  Lines expected = commands(dbpath);
  expected.back() = kFailed;
  EXPECT_EQ(window.lines, expected);
  EXPECT_EQ(vt::readFile(dbpath + "tmp"), "ranija kopija");
  EXPECT_EQ(inode(dbpath), before);
  EXPECT_EQ(sample(dbpath), sampleExpected());
}

TEST_F(Rebuild, PasswordReachesGbakOnlyThroughItsEnvironment) {
  struct Case {
    const char* setting;  // ISC_PASSWORD in our own environment; nullptr for none
    std::string password;
  };
  // Without the setting the default must still reach gbak, though nothing here carries it.
  const Case cases[] = {{nullptr, "lodgepine"}, {"Tajna-9731 x", "Tajna-9731 x"}};
  installTools();
  // Records the batch file, its arguments and its credentials, then does the real work.
  standInGbak(std::string("cat a.bat >> seen.bat\n") +
              "for a in \"$@\"; do printf '%s\\n' \"$a\" >> arguments.txt; done\n" +
              "printf 'ISC_USER=%s\\nISC_PASSWORD=%s\\n' \"$ISC_USER\" \"$ISC_PASSWORD\" " +
              ">> environment.txt\n" + "exec " + kRealGbak + " \"$@\"\n");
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

    rebuild(dbpath);

    ASSERT_EQ(window.lines, commands(dbpath));
    EXPECT_EQ(sample(dbpath), sampleExpected());
    const Lines all = commands(dbpath);
    EXPECT_EQ(vt::readFile("seen.bat"), all[1] + "\r\n" + all[3] + "\r\n");
    // Whole words, no password words.
    EXPECT_EQ(vt::readFile("arguments.txt"), "-v\n-t\n-user\nSYSDBA\n" + dbpath + "\n" + backup() +
                                                 "\n-c\n-v\n-user\nSYSDBA\n" + backup() + "\n" +
                                                 dbpath + "\n");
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
  installTools();
  vt::writeFile("zrtva.txt", "ostaje");
  const std::string paths[] = {
      W() + "/knjig.fdb\r\ntouch ubaceno\r\n",
      W() + "/knjig.fdb\" \"" + W() + "/zrtva.txt",
  };
  for (const std::string& dbpath : paths) {
    SCOPED_TRACE(dbpath);
    window.lines.clear();
    rebuild(dbpath);
    EXPECT_EQ(window.lines, Lines{kFailed});
    EXPECT_FALSE(vt::fileExists("ubaceno"));
    EXPECT_EQ(vt::readFile("zrtva.txt"), "ostaje");
    EXPECT_FALSE(vt::fileExists("backups.fbk"));
  }
}

}  // namespace
