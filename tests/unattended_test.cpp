// The built program without a screen, as scripts run it: what it writes to standard error,
// a start without an argument, and the databases it must not touch when it cannot go on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/fb.h"
#include "env/support.h"
#include "tests/support/child.h"
#include "tests/support/testing.h"
#include "tests/support/upgraded_schema.h"

namespace {

namespace t = velmor::testing;
namespace up = velmor::testing::upgraded;
using namespace std::chrono_literals;

const std::vector<std::string> kNoScreen = {
    "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"};
const std::string kWarning = " VAŽNO !!!!   *** Nemate pristup podacima ***";
const std::string kMovedAside = "NEISPRAVNA KONEKCIJE ĆE BITI SAČUVANA KAO connection.rez !!!";

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

class NoScreen : public ::testing::Test {
 protected:
  t::TempFolder folder;
  const std::string database = folder.file("knjig.fdb");
};

// Standard error holds the message boxes and nothing of the toolkit's, also where the
// toolkit would warn about its environment, whether the platform without a screen was chosen
// by the program (no display) or on the command line.
TEST_F(NoScreen, StandardErrorHoldsOnlyTheBoxes) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"no display", {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_RUNTIME_DIR="}, {}},
      {"-platform offscreen",
       {"DISPLAY=:98", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_RUNTIME_DIR="},
       {"-platform", "offscreen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(database.c_str());
    t::createFixtureDatabase(database);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(database);
    t::ProcessResult first = t::runProcess(t::velmorExecutable(), arguments, c.environment);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "Tabela OT01 kreirana. Pokreni ponovo program.\n");
    t::ProcessResult second = t::runProcess(t::velmorExecutable(), arguments, c.environment);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    // The log list is echoed to standard output: the window knows there is no screen too.
    const std::vector<std::string> out = up::outputLines(second.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), database);
  }
}

// Nobody could close the window: without an argument the program upgrades the settings
// file's database and ends, with the run's outcome as its status.
TEST_F(NoScreen, NoArgumentEndsAfterTheRun) {
  t::createFixtureDatabase(database);  // found in the working folder; connection.ini is written
  {
    t::Child run(t::velmorExecutable(), {}, kNoScreen, "out.txt", "err.txt");
    std::optional<int> status = run.waitFor(180s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, 0) << t::readFile("err.txt");
  }
  EXPECT_TRUE(t::relationExists(database, "RACUNI"));
  const std::vector<std::string> out = up::outputLines(t::readFile("out.txt"));
  ASSERT_FALSE(out.empty()) << "nothing on standard output";
  EXPECT_EQ(out.front(), database);

  t::writeSettings(folder.file("missing.fdb"));
  t::Child failing(t::velmorExecutable(), {}, kNoScreen, "out.txt", "err.txt");
  std::optional<int> status = failing.waitFor(60s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_NE(*status, 0);
}

// Another process holding the database is no sign of wrong settings: connection.ini stays.
TEST_F(NoScreen, BusyDatabaseKeepsTheSettings) {
  t::createFixtureDatabase(database);
  t::writeSettings(database);
  const std::string settings = t::readFile("connection.ini");
  velmor::db::Connection holder;  // this test process holds the file, as a second copy would
  velmor::env::connectionSetup(holder, database);
  holder.connect();
  t::ProcessResult run = up::runUnattended(database);
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(contains(run.err, kWarning)) << run.err;
  EXPECT_FALSE(contains(run.err, kMovedAside)) << run.err;
  EXPECT_TRUE(contains(run.err, "Bazu drži otvorenu drugi proces")) << run.err;
  EXPECT_EQ(t::readFile("connection.ini"), settings);
  EXPECT_FALSE(t::fileExists("connection.rez"));
}

// A database whose file exists but that the engine refuses as it stands (no permission, a
// read-only file or file system, a full shutdown) is rightly named by the settings:
// connection.ini stays, and the error says what was refused beside the engine's own text. Each
// kind is made real where this machine allows it.
struct RefusalCase {
  const char* name;
  std::string database;  // within the case's working folder
  std::function<t::Obstacle(const std::string& database)> make;
  std::string engine;   // the engine's text; "{D}" stands for the database
  std::string refused;  // what the error adds
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

std::string folderOf(const std::string& database) {
  return database.substr(0, database.rfind('/'));
}

t::Command velmorOn(const std::string& database) {
  return t::Command{t::velmorExecutable(), {database}, kNoScreen};
}

const std::string kReadOnly = "ne može da se upisuje (fajl ili disk je samo za čitanje)";
const std::string kNoWrite = "no permission for read-write access to database {D}";

const RefusalCase kRefusalCases[] = {
    {"FullShutdown", "knjig.fdb",
     [](const std::string& database) {
       const t::ProcessResult shut =
           t::runProcess("gfix", {"-shut", "full", "-force", "0", "-user", "SYSDBA", database},
                         {"ISC_PASSWORD=" + velmor::env::adminPassword()});
       EXPECT_EQ(shut.status, 0) << shut.err;
       return t::Obstacle(velmorOn(database));
     },
     "database {D} shutdown", "Baza postoji, ali je ugašena (shutdown)"},
    {"ImmutableFile", "knjig.fdb",
     [](const std::string& database) { return t::onImmutable(database, velmorOn(database)); },
     kNoWrite, kReadOnly},
    {"ReadOnlyFileSystem", "ro/knjig.fdb",
     [](const std::string& database) {
       return t::onReadOnlyFolder(folderOf(database), velmorOn(database));
     },
     kNoWrite, kReadOnly},
    {"FileTheProgramsUserMayNotOpen", "knjig.fdb",
     [](const std::string& database) {
       ::chmod(database.c_str(), 0600);
       ::chmod(".", 0777);  // the program's own files can be written
       return t::asNobody(velmorOn(database), folderOf(database));
     },
     "I/O error during \"open\" operation for file \"{D}\"\nError while trying to open "
     "file\nPermission denied",
     "Fajl baze postoji, ali Velmor nema pravo da ga otvori"},
    {"ReadOnlyFileOfTheProgramsUser", "knjig.fdb",
     [](const std::string& database) {
       const std::string refusal = t::giveToNobody(database);
       if (!refusal.empty()) return t::Obstacle::refused(refusal);
       ::chmod(database.c_str(), 0444);
       ::chmod(".", 0777);
       return t::asNobody(velmorOn(database), folderOf(database));
     },
     kNoWrite, kReadOnly},
};

class ExistingDatabaseThatRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ExistingDatabaseThatRefuses, KeepsTheSettings) {
  const RefusalCase& c = GetParam();
  t::TempFolder here;
  const std::string database = here.file(c.database);
  std::filesystem::create_directories(std::filesystem::path(database).parent_path());
  t::createFixtureDatabase(database);
  t::writeSettings(database);
  const std::string settings = t::readFile("connection.ini");
  const t::Obstacle refusal = c.make(database);
  if (!refusal.made()) GTEST_SKIP() << refusal.refusal();
  const t::ProcessResult run = t::runCommand(refusal.run());
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(contains(run.err, kWarning)) << run.err;
  EXPECT_FALSE(contains(run.err, kMovedAside)) << run.err;
  std::string engine = c.engine;
  engine.replace(engine.find("{D}"), 3, database);
  EXPECT_TRUE(contains(run.err, engine)) << run.err;
  EXPECT_TRUE(contains(run.err, c.refused)) << run.err;
  EXPECT_TRUE(contains(run.err, "Podešavanja u connection.ini su ispravna i nisu menjana."))
      << run.err;
  EXPECT_FALSE(t::fileExists("connection.rez"));
  EXPECT_EQ(t::fileExists("connection.ini") ? t::readFile("connection.ini") : "<none>", settings);
}

INSTANTIATE_TEST_SUITE_P(NoScreen, ExistingDatabaseThatRefuses, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

// A mistyped argument says nothing about the settings: connection.ini stays byte for byte, and
// the next run on it upgrades the database it names.
TEST_F(NoScreen, BadArgumentsLeaveTheSettingsAsTheyAre) {
  t::createFixtureDatabase(database);
  t::writeSettings(database);
  ASSERT_EQ(::mkdir("folder.fdb", 0755), 0);
  t::writeFile("empty.fdb", "");
  t::writeFile("text.fdb", "not a database\n");
  const std::string settings = t::readFile("connection.ini");
  for (const std::string& argument :
       {folder.file("missing.fdb"), std::string("missing.fdb"), folder.file("folder.fdb"),
        folder.file("empty.fdb"), std::string("text.fdb"), std::string(), "127.0.0.1/1:" + database,
        folder.file("kn\x01jig.fdb")}) {
    SCOPED_TRACE(velmor::db::escapeControlCharacters(argument));
    const t::ProcessResult run = up::runUnattended(argument);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(contains(run.err, kWarning)) << run.err;
    EXPECT_FALSE(contains(run.err, kMovedAside)) << run.err;
    EXPECT_TRUE(contains(
        run.err,
        "Fajl connection.ini nije menjan: u njemu je upisana druga baza (" + database + ")"))
        << run.err;
    EXPECT_EQ(t::readFile("connection.ini"), settings);
    EXPECT_FALSE(t::fileExists("connection.rez"));
  }
  const t::ProcessResult run = up::runUnattended("*");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(t::relationExists(database, "RACUNI"));
}

// Settings whose own database cannot be opened are wrong: they are moved aside, whether the
// run took the path from them or was given the same path.
TEST_F(NoScreen, SettingsNamingAMissingDatabaseAreMovedAside) {
  const std::string missing = folder.file("missing.fdb");
  struct Case {
    std::string lineTwo;
    std::string argument;
  };
  for (const Case& c : {Case{missing, "*"}, Case{missing, missing}, Case{">" + missing, missing}}) {
    SCOPED_TRACE(c.lineTwo + " " + c.argument);
    std::remove("connection.rez");
    t::writeFile("connection.ini", "\r\n" + c.lineTwo + "\r\n" + c.lineTwo + "\r\n");
    const std::string settings = t::readFile("connection.ini");
    const t::ProcessResult run = up::runUnattended(c.argument);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(contains(run.err, kMovedAside)) << run.err;
    EXPECT_FALSE(contains(run.err, "nije menjan")) << run.err;
    EXPECT_FALSE(t::fileExists("connection.ini"));
    EXPECT_EQ(t::readFile("connection.rez"), settings);
  }
}

// A control character in the database path (C0, DEL or C1), a character that reorders or
// breaks a line, or a byte that is no part of a UTF-8 character, shows escaped in the log list,
// the error and log.txt, byte for byte; where it is a C0 control, the error says where the path
// came from. A NUL never cuts the path short: "kn" is a database that the path's first two
// letters would open. Serbian, Cyrillic, Arabic and Hebrew letters stay.
TEST_F(NoScreen, ControlCharactersInThePathShowEscaped) {
  t::createFixtureDatabase(database);
  t::createFixtureDatabase(folder.file("kn"));
  const std::string library = folder.file("libfbclient.so");
  struct Case {
    std::string lineTwo;
    std::string argument;
    std::string shown;   // the failing path as the error shows it
    std::string origin;  // where the error says it came from
    std::string logged;  // the run's path as the log list shows it
  };
  const std::string nul = folder.file("kn\\x00jig.fdb"), one = folder.file("kn\\x01jig.fdb");
  const std::string csi = folder.file("kn\\xc2\\x9bjig\\xc2\\x85.fdb");
  const std::string stray = folder.file("kn\\x9bjig.fdb");
  const std::string letters = folder.file("Чачак-čćžšđ.fdb");
  // A right-to-left override and a line separator, and an isolate with a right-to-left mark.
  const std::string bidi = folder.file("kn\\xe2\\x80\\xaebdf.gij\\xe2\\x80\\xa8");
  const std::string isolated = folder.file("\\xe2\\x81\\xa7knjig\\xe2\\x80\\x8f.fdb");
  const std::string rightToLeft = folder.file("شركة-חברה.fdb");
  const std::string fromSettings = "potiče iz drugog reda fajla " + folder.file("connection.ini");
  const Case cases[] = {
      {folder.file("kn") + std::string(1, '\0') + "jig.fdb", "*", nul, fromSettings, nul},
      {database, folder.file("kn\x01jig.fdb"), one, "potiče iz argumenta komandne linije", one},
      // The argument's database opens; the settings' one does not.
      {folder.file("kn\x02jig.fdb"), database, folder.file("kn\\x02jig.fdb"),
       "ispravite drugi red fajla " + folder.file("connection.ini"), database},
      {folder.file("kn\xc2\x9bjig\xc2\x85.fdb"), "*", csi, "", csi},
      {database, folder.file("kn\xc2\x9bjig\xc2\x85.fdb"), csi, "", csi},
      {folder.file("kn\x9bjig.fdb"), "*", stray, "", stray},
      // A byte that is not UTF-8 reaches the program as it is, from the command line too.
      {database, folder.file("kn\x9bjig.fdb"), stray, "", stray},
      {letters, "*", letters, "", letters},
      {folder.file("kn\u202ebdf.gij\u2028"), "*", bidi, "", bidi},
      {database, folder.file("\u2067knjig\u200f.fdb"), isolated, "", isolated},
      {rightToLeft, "*", rightToLeft, "", rightToLeft},
  };
  // Each line as it can be shown: no raw control character, only whole UTF-8 characters.
  auto shownWhole = [](const std::string& text) {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = text.substr(start, end - start);
      if (velmor::db::escapeControlCharacters(line) != line) return false;
    }
    const std::string last = text.substr(start);
    return velmor::db::escapeControlCharacters(last) == last;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    t::writeSettings(c.lineTwo);
    const t::ProcessResult run = up::runUnattended(c.argument);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(shownWhole(run.out)) << velmor::db::escapeControlCharacters(run.out);
    EXPECT_TRUE(shownWhole(run.err)) << velmor::db::escapeControlCharacters(run.err);
    // log.txt, its lines ended by CR LF, holds the settings' path as the list shows it.
    std::string log = t::readFile("log.txt");
    std::erase(log, '\r');
    EXPECT_TRUE(shownWhole(log)) << velmor::db::escapeControlCharacters(log);
    if (c.argument == "*") {
      EXPECT_TRUE(contains(log, c.logged)) << log;
    }
    std::remove("log.txt");
    const std::vector<std::string> out = up::outputLines(run.out);
    ASSERT_GE(out.size(), 2u) << run.out;
    EXPECT_EQ(out[0], c.logged);
    EXPECT_EQ(out[1], c.logged + " / " + library);
    EXPECT_TRUE(contains(run.err, c.shown)) << run.err;
    EXPECT_TRUE(contains(run.err, c.origin)) << run.err;
    EXPECT_FALSE(t::relationExists(folder.file("kn"), "RACUNI"));
  }
}

// A working folder whose path holds a line break cannot be written into connection.ini: the run
// says so and ends before anything is written, whether the path comes from the settings or the
// command line. Nothing is moved aside, and the database found there is not touched.
TEST_F(NoScreen, AFolderWithALineBreakIsRefusedAndNothingIsWritten) {
  for (const std::string name : {"fi\nrma", "fi\rrma"}) {
    SCOPED_TRACE(velmor::db::escapeControlCharacters(name));
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directory(name));
    ASSERT_EQ(::chdir(name.c_str()), 0);
    const std::string inside = folder.file(name + "/knjig.fdb");
    t::createFixtureDatabase(inside);
    for (const std::string& argument : {std::string("*"), inside}) {
      SCOPED_TRACE(argument == "*" ? "*" : "path");
      const t::ProcessResult run = up::runUnattended(argument);
      EXPECT_NE(run.status, 0);
      EXPECT_TRUE(contains(run.err, "Fajl connection.ini nije napravljen: putanja radnog foldera " +
                                        velmor::db::escapeControlCharacters(folder.file(name)) +
                                        " sadrži prelom reda"))
          << run.err;
      for (const char* file :
           {"connection.ini", "connection.rad", "connection.demo", "connection.rez"}) {
        EXPECT_FALSE(t::fileExists(file)) << file;
      }
    }
    EXPECT_FALSE(t::relationExists(inside, "RACUNI"));
  }
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
}

// Part of the statements go to the database that connection.ini names. When that is another
// database and cannot be reached, the run stops before its first change.
TEST_F(NoScreen, UnreachableSettingsDatabaseStopsBeforeAnyChange) {
  t::TempFolder elsewhere;
  const std::string target = elsewhere.file("knjig.fdb");
  t::createFixtureDatabase(target);
  // The working folder holds neither settings nor database.
  ASSERT_EQ(::chdir(folder.path().c_str()), 0) << std::strerror(errno);
  const auto before = up::relations(target);

  t::ProcessResult run = up::runUnattended(target);
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(contains(run.err, "connection.ini")) << run.err;
  EXPECT_TRUE(contains(run.err, database)) << run.err;  // the path connection.ini holds
  EXPECT_TRUE(contains(run.err, "ispravite drugi red fajla")) << run.err;
  EXPECT_EQ(up::relations(target), before);
  EXPECT_FALSE(t::relationExists(target, "RACUNI"));
  EXPECT_TRUE(t::fileExists("connection.ini"));
  EXPECT_FALSE(t::fileExists("connection.rez"));

  // Reachable, the same settings let the run go on as before (to its end or to whatever stops a
  // run over two databases).
  t::createFixtureDatabase(database);
  t::ProcessResult reachable = up::runUnattended(target);
  EXPECT_FALSE(contains(reachable.err, "ispravite drugi red fajla")) << reachable.err;
  EXPECT_TRUE(t::relationExists(target, "RACUNI"));
}

}  // namespace
