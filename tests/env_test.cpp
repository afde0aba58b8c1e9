// The support unit: settings file and paths, the one-statement services on a real database,
// the log file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>

#include "db/fb.h"
#include "env/support.h"
#include "tests/support/testing.h"

namespace {

namespace env = velmor::env;
namespace db = velmor::db;
namespace vt = velmor::testing;
using Lines = std::vector<std::string>;

// Each search resumes just past the inserted text, so a replacement that itself contains `from` is
// not replaced again. For example, ("{W}/a", "{W}", "/t") gives "/t/a".
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The messages of the log file's lines, in order.
Lines logMessages() {
  Lines messages;
  // A missing log file gives an empty list, so a test that expects no messages also passes when
  // nothing was ever logged.
  if (!vt::fileExists("log.txt")) return messages;
  for (const std::string& line : vt::crlfLines("log.txt")) {
    // The marker ") (full) >" is 10 characters long, so at + 10 is where the message starts. A
    // line without the marker is kept with a "<bad line>" prefix, so a comparison of message lists
    // fails visibly instead of losing the line.
    std::size_t at = line.find(") (full) >");
    messages.push_back(at == std::string::npos ? "<bad line>" + line : line.substr(at + 10));
  }
  return messages;
}

// nullopt stands for a missing file. This lets a case's nullopt field check that the file is
// absent, as distinct from a file with no lines.
std::optional<Lines> fileLines(const std::string& name) {
  if (!vt::fileExists(name)) return std::nullopt;
  return vt::crlfLines(name);
}

class Env : public ::testing::Test {
 protected:
  // Every test starts with the library cache cleared, because con_lib can answer from that cache
  // without reading connection.ini.
  void SetUp() override { env::resetLibCacheForTests(); }
  // Expected paths are built from the same working folder that the code under test reports.
  std::string W() const { return env::workingFolder(); }
  // "{W}" stands for the working folder.
  std::string expand(const std::string& text) const { return replaceAll(text, "{W}", W()); }
  // nullopt passes through unchanged, so "the file must not exist" survives expansion.
  std::optional<Lines> expand(const std::optional<Lines>& lines) const {
    if (!lines) return std::nullopt;
    Lines result;
    for (const std::string& line : *lines) result.push_back(expand(line));
    return result;
  }
  // Parent folders are made first, so entries such as "DATA/knjig.fdb" or "lib/custom.so" can be
  // created empty.
  void touch(const std::string& name) {
    std::filesystem::path path(name);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    vt::writeFile(name, "");
  }

  vt::TempFolder folder;
};

// ---------------------------------------------------------------------------------------------
// Settings file and paths

struct SettingsCase {
  const char* name;
  Lines files;                     // created empty before the call
  std::optional<std::string> ini;  // connection.ini before the call
  std::optional<std::string> rad;  // connection.rad before the call
  bool libFirst;                   // con_lib instead of con_database
  // This is the expected return value, with "{W}" expanded before comparing.
  std::string result;
  std::optional<Lines> iniAfter;             // nullopt: not looked at
  std::optional<Lines> radAfter, demoAfter;  // nullopt: the file must not exist
  // These are the expected log messages in order, each taken after the ") (full) >" marker.
  Lines log;
};

// Failure output and traces show the case's name instead of gtest's byte dump of the struct.
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

// con_lib logs this when it writes connection.ini itself, and then also logs the read line below.
const std::string kLibCreate = "con_lib()  -->  Kreira   connection.ini   ";
// This is followed by the file's library line and its database line, separated by three blanks, as
// read. An empty library line leaves just the blanks, even when the result falls back to the
// folder's library.
const std::string kLibRead = "con_lib ****** vec postoji  connection.ini    ";

// clang-format off
const std::vector<SettingsCase> kSettingsCases = {
    {"DataWinsForDatabase", {"knjig.fdb", "DATA/knjig.fdb"}, {}, {}, false,
     "{W}/DATA/knjig.fdb",
     Lines{"", "{W}/DATA/knjig.fdb", "{W}/DATA/knjig.fdb"},
     Lines{"", "{W}/DATA/knjig.fdb", "{W}/DATA/knjig.fdb"},
     Lines{"", "", ""},
     {"con_database()  -->  {W}/DATA/knjig.fdb"}},
    {"DataWinsForLib", {"knjig.fdb", "DATA/knjig.fdb"}, {}, {}, true,
     "{W}/libfbclient.so",
     Lines{"{W}/libfbclient.so", "{W}/DATA/knjig.fdb", "{W}/DATA/knjig.fdb"},
     Lines{"{W}/libfbclient.so", "{W}/DATA/knjig.fdb", "{W}/DATA/knjig.fdb"},
     Lines{"{W}/libfbclient.so", "", ""},
     {kLibCreate, kLibRead + "{W}/libfbclient.so   {W}/DATA/knjig.fdb"}},
    {"EmptyFolderDatabaseFirst", {}, {}, {}, false,
     "",
     Lines{"", "", ""}, Lines{"", "", ""}, Lines{"", "", ""},
     {"con_database()  -->  "}},
    {"EmptyFolderLibFirst", {}, {}, {}, true,
     "{W}/libfbclient.so",
     Lines{"{W}/libfbclient.so", "{W}/knjig.fdb", "{W}/knjig.fdb"},
     Lines{"{W}/libfbclient.so", "{W}/knjig.fdb", "{W}/knjig.fdb"},
     Lines{"{W}/libfbclient.so", "", ""},
     {kLibCreate, kLibRead + "{W}/libfbclient.so   {W}/knjig.fdb"}},
    {"AllCandidatesDatabaseFirst", {"libfbclient.so", "knjig.fdb", "demo.fdb"}, {}, {}, false,
     "{W}/knjig.fdb",
     Lines{"{W}/libfbclient.so", "{W}/knjig.fdb", "{W}/knjig.fdb"},
     Lines{"{W}/libfbclient.so", "{W}/knjig.fdb", "{W}/knjig.fdb"},
     Lines{"{W}/libfbclient.so", "{W}/demo.fdb", "{W}/demo.fdb"},
     {"con_database()  -->  {W}/knjig.fdb"}},
    {"DemoOnlyLibFirst", {"demo.fdb"}, {}, {}, true,
     "{W}/libfbclient.so",
     Lines{"{W}/libfbclient.so", "{W}/knjig.fdb", "{W}/knjig.fdb"},
     Lines{"{W}/libfbclient.so", "{W}/knjig.fdb", "{W}/knjig.fdb"},
     Lines{"{W}/libfbclient.so", "{W}/demo.fdb", "{W}/demo.fdb"},
     {kLibCreate, kLibRead + "{W}/libfbclient.so   {W}/knjig.fdb"}},
    {"LeadingSignRemovedByDatabase", {"knjig.fdb"},
     "lib\r\n>/srv/x.fdb\r\n>/srv/x.fdb\r\n", {}, false,
     "/srv/x.fdb",
     Lines{"lib", ">/srv/x.fdb", ">/srv/x.fdb"}, {}, {},
     {"con_database()  -->  /srv/x.fdb"}},
    {"DoubleSignKeepsOne", {}, "\r\n>>/srv/x.fdb\r\n", {}, false,
     ">/srv/x.fdb",
     Lines{"", ">>/srv/x.fdb"}, {}, {},
     {"con_database()  -->  >/srv/x.fdb"}},
    {"LibKeepsSignAndReplacesMissingLibrary", {},
     "/nowhere/libfbclient.so\r\n>/srv/x.fdb\r\n", {}, true,
     "{W}/libfbclient.so",
     Lines{"/nowhere/libfbclient.so", ">/srv/x.fdb"}, {}, {},
     {kLibRead + "/nowhere/libfbclient.so   >/srv/x.fdb"}},
    {"LibLineNamesExistingFile", {"lib/custom.so"}, "{W}/lib/custom.so\r\n/d.fdb\r\n", {}, true,
     "{W}/lib/custom.so",
     Lines{"{W}/lib/custom.so", "/d.fdb"}, {}, {},
     {kLibRead + "{W}/lib/custom.so   /d.fdb"}},
    {"EmptyLibLineGivesFolderLibrary", {}, "\r\n/d.fdb\r\n", {}, true,
     "{W}/libfbclient.so",
     Lines{"", "/d.fdb"}, {}, {},
     {kLibRead + "   /d.fdb"}},
    {"MissingLineTwoReadsEmpty", {"knjig.fdb"}, "only\r\n", {}, false,
     "",
     Lines{"only"}, {}, {},
     {"con_database()  -->  "}},
    {"BlanksKept", {}, "\r\n /d b.fdb \r\n", {}, false,
     " /d b.fdb ",
     Lines{"", " /d b.fdb "}, {}, {},
     {"con_database()  -->   /d b.fdb "}},
    {"LineFeedOnlyFileRead", {}, "lib\n/d.fdb\n", {}, false,
     "/d.fdb",
     {}, {}, {},
     {"con_database()  -->  /d.fdb"}},
    {"RadWithoutIniAllRewritten", {"knjig.fdb"}, {}, "old\r\nold\r\nold\r\n", false,
     "{W}/knjig.fdb",
     Lines{"", "{W}/knjig.fdb", "{W}/knjig.fdb"},
     Lines{"", "{W}/knjig.fdb", "{W}/knjig.fdb"},
     Lines{"", "", ""},
     {"con_database()  -->  {W}/knjig.fdb"}},
    {"IniPresentCompanionsLeftAlone", {"knjig.fdb", "demo.fdb"},
     "l\r\n/d.fdb\r\n/d.fdb\r\n", "old\r\n", true,
     "{W}/libfbclient.so",
     Lines{"l", "/d.fdb", "/d.fdb"}, Lines{"old"}, {},
     {kLibRead + "l   /d.fdb"}},
};
// clang-format on

class SettingsTable : public Env, public ::testing::WithParamInterface<SettingsCase> {};

// In DataWinsForDatabase, for example, both knjig.fdb and DATA/knjig.fdb exist. con_database
// returns the DATA path and writes it twice into connection.ini and connection.rad, with an empty
// first line. connection.demo gets three empty lines.
TEST_P(SettingsTable, ResultFilesAndLog) {
  const SettingsCase& c = GetParam();
  for (const std::string& file : c.files) touch(file);
  // connection.ini is expanded because some cases name files inside the working folder;
  // connection.rad is written exactly as given.
  if (c.ini) vt::writeFile("connection.ini", expand(*c.ini));
  if (c.rad) vt::writeFile("connection.rad", *c.rad);

  std::string result = c.libFirst ? env::con_lib() : env::con_database();

  EXPECT_EQ(result, expand(c.result));
  // A case with iniAfter nullopt, such as the LF-only file, checks only the result and the log,
  // not how the file looks afterwards.
  if (c.iniAfter) {
    EXPECT_EQ(fileLines("connection.ini"), expand(c.iniAfter));
  }
  // Here nullopt means the file must not exist, so cases that already have connection.ini prove
  // that no companion file is created.
  EXPECT_EQ(fileLines("connection.rad"), expand(c.radAfter));
  EXPECT_EQ(fileLines("connection.demo"), expand(c.demoAfter));
  // The optional wrapper is there only to reuse the overload that expands each line.
  EXPECT_EQ(logMessages(), *expand(std::optional<Lines>(c.log)));
  // After con_lib, libstate is "Podeseno" and libpath equals the returned path. This holds even
  // when the file's library line named a missing library and the folder's library was returned
  // instead.
  if (c.libFirst) {
    EXPECT_EQ(env::libstate, "Podeseno");
    EXPECT_EQ(env::libpath, result);
  }
}

// gtest allows only letters, digits and underscores in these names, which is why each case's name
// field is a single identifier.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsTable, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Env, LibAnswersFromCacheAfterSettingsFileDeleted) {
  touch("knjig.fdb");
  touch("other/libfbclient.so");
  vt::writeFile("connection.ini", expand("{W}/other/libfbclient.so\r\n/d.fdb\r\n/d.fdb\r\n"));
  std::string first = env::con_lib();
  ASSERT_EQ(first, expand("{W}/other/libfbclient.so"));
  // The count is kept so the next con_lib can be shown to log nothing: it answers from the cache.
  std::size_t logged = logMessages().size();

  std::filesystem::remove("connection.ini");
  EXPECT_EQ(env::con_lib(), first);
  EXPECT_EQ(logMessages().size(), logged);
  EXPECT_FALSE(vt::fileExists("connection.ini"));

  // con_database reads again and writes the three files anew from the folder.
  EXPECT_EQ(env::con_database(), expand("{W}/knjig.fdb"));
  // The library line is empty because other/libfbclient.so is in a subfolder and the top folder
  // has no libfbclient.so. The database is the folder's knjig.fdb.
  EXPECT_EQ(fileLines("connection.ini"), expand(Lines{"", "{W}/knjig.fdb", "{W}/knjig.fdb"}));
  EXPECT_TRUE(vt::fileExists("connection.rad"));
  EXPECT_TRUE(vt::fileExists("connection.demo"));
  // The cached library still wins over the rewritten file's empty library line.
  EXPECT_EQ(env::con_lib(), first);
}

// con_database reads connection.ini anew on every call and logs every answer; it keeps no cache of
// its own.
TEST_F(Env, DatabaseFollowsEveryChangeOfTheSettingsFile) {
  vt::writeFile("connection.ini", "\r\n/a.fdb\r\n");
  EXPECT_EQ(env::con_database(), "/a.fdb");
  vt::writeFile("connection.ini", "\r\n/b.fdb\r\n");
  EXPECT_EQ(env::con_database(), "/b.fdb");
  EXPECT_EQ(logMessages(), (Lines{"con_database()  -->  /a.fdb", "con_database()  -->  /b.fdb"}));
}

// A folder in place of a file makes every write to it fail, also for root.
struct FailureCase {
  const char* name;
  // This is the file name that is replaced by a folder before the call.
  const char* blocked;
  bool libFirst;
  bool iniWritten;  // files written before the failure stay
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FileFailure : public Env, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileFailure, RaisesIoErrorNamingTheFile) {
  const FailureCase& c = GetParam();
  // Any write to a path that is a folder fails with EISDIR, whose text "Is a directory" appears in
  // the message.
  std::filesystem::create_directory(c.blocked);
  try {
    (void)(c.libFirst ? env::con_lib() : env::con_database());
    // This line is reached only when the call returned instead of throwing IoError.
    FAIL() << "no error";
  } catch (const env::IoError& error) {
    EXPECT_EQ(std::string(error.what()),
              expand(std::string("Fajl ") + c.blocked +
                     " u radnom folderu {W} nije mogao da se upiše: Is a directory. Na mestu tog "
                     "fajla je folder: uklonite ga ili mu promenite ime."));
  }
  // The order of writes shows here. With con_lib and log.txt blocked, connection.ini was not yet
  // written. With con_database, connection.ini was already written when the log write failed.
  EXPECT_EQ(vt::fileExists("connection.ini"), c.iniWritten);
  // A failed call leaves both libstate and libpath empty, so the next call is not answered from a
  // half-set cache.
  EXPECT_EQ(env::libstate, "");
  EXPECT_EQ(env::libpath, "");

  // Once the obstacle is gone the next call starts again and completes.
  std::filesystem::remove(c.blocked);
  // Once the folder is removed, the next call starts over and returns the folder's library.
  EXPECT_EQ(env::con_lib(), expand("{W}/libfbclient.so"));
  EXPECT_EQ(env::libstate, "Podeseno");
}

INSTANTIATE_TEST_SUITE_P(Cases, FileFailure,
                         ::testing::Values(FailureCase{"LogLib", "log.txt", true, false},
                                           FailureCase{"LogDatabase", "log.txt", false, true},
                                           FailureCase{"RadLib", "connection.rad", true, true},
                                           FailureCase{"DemoDatabase", "connection.demo", false,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The settings files hold one path a line, and a line ends at CR as at LF: a working folder
// whose path holds either is refused before anything is written, by whichever function would
// write the files, and connection.ini is never written split. Files are found in the folder, so
// that every line would hold its path.
TEST_F(Env, AFolderWithALineBreakIsRefusedBeforeTheSettingsAreWritten) {
  struct Case {
    const char* name;
    const char* shown;  // the folder's name as the error shows it
    bool libFirst;
  };
  // "\n" appears in the message as \x0a and "\r" as \x0d. The last case holds both, checking that
  // each character is escaped on its own.
  const Case cases[] = {
      {"fi\nrma", "fi\\x0arma", false}, {"fi\nrma", "fi\\x0arma", true},
      {"fi\rrma", "fi\\x0drma", false}, {"fi\rrma", "fi\\x0drma", true},
      {"fi\r\n", "fi\\x0d\\x0a", true},
  };
  // This is taken before any chdir, because the expected message joins this top path with the
  // subfolder's escaped name.
  const std::string top = W();
  for (const Case& c : cases) {
    // The escaped name keeps the trace on one readable line.
    SCOPED_TRACE(db::escapeControlCharacters(c.name) + (c.libFirst ? " con_lib" : " con_database"));
    // Each case returns to the top first, because the case before it left the process in its
    // subfolder.
    ASSERT_EQ(::chdir(top.c_str()), 0);
    // The first two cases share a folder name, so the folder is made anew each time and starts
    // empty.
    std::filesystem::remove_all(c.name);
    ASSERT_TRUE(std::filesystem::create_directory(c.name));
    ASSERT_EQ(::chdir(c.name), 0);
    // Each case starts with no cached library.
    env::resetLibCacheForTests();
    for (const char* file : {"libfbclient.so", "knjig.fdb", "demo.fdb"}) touch(file);
    try {
      (void)(c.libFirst ? env::con_lib() : env::con_database());
      ADD_FAILURE() << "no error";
    } catch (const env::IoError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Fajl connection.ini nije napravljen: putanja radnog foldera " + top + "/" +
                    c.shown +
                    " sadrži prelom reda (\\x0a ili \\x0d), a u connection.ini svaka putanja "
                    "mora da stane u jedan red. Ništa nije upisano. Pokrenite Velmor iz foldera "
                    "čija putanja nema prelom reda.");
    }
    // The log file is missing too: the refusal comes before anything at all is written.
    for (const char* file : {"connection.ini", "connection.rad", "connection.demo", "log.txt"}) {
      EXPECT_FALSE(vt::fileExists(file)) << file;
    }
    EXPECT_EQ(env::libstate, "");
  }
  // The test ends in the folder it started in.
  ASSERT_EQ(::chdir(top.c_str()), 0);
}

// Where no file is found, con_database writes empty lines, which the file holds: nothing of the
// folder's path is written.
TEST_F(Env, AFolderWithALineBreakButNoFilesGetsEmptySettings) {
  const std::string top = W();
  ASSERT_TRUE(std::filesystem::create_directory("fi\nrma"));
  ASSERT_EQ(::chdir("fi\nrma"), 0);
  // With no knjig.fdb or demo.fdb found, the result is empty and no IoError is raised, despite the
  // line break in the folder's name.
  EXPECT_EQ(env::con_database(), "");
  EXPECT_EQ(fileLines("connection.ini"), (Lines{"", "", ""}));
  ASSERT_EQ(::chdir(top.c_str()), 0);
}

struct SettingCase {
  const char* variable;
  const char* value;  // nullptr: unset
  // This is the accessor under test, called with no arguments after the variable is set.
  std::string (*read)();
  const char* expected;
};

TEST(Settings, FromEnvironmentWithDefaults) {
  const SettingCase cases[] = {
      {"ISC_PASSWORD", nullptr, env::adminPassword, "lodgepine"},
      {"ISC_PASSWORD", "", env::adminPassword, "lodgepine"},
      {"ISC_PASSWORD", "s3cret", env::adminPassword, "s3cret"},
      {"VELMOR_ACCESS_CODE", nullptr, env::accessCode, "418"},
      {"VELMOR_ACCESS_CODE", "777", env::accessCode, "777"},
  };
  for (const SettingCase& c : cases) {
    // A nullptr value unsets the variable. The second case sets it to an empty string and still
    // expects the default.
    if (c.value == nullptr) {
      unsetenv(c.variable);
    } else {
      setenv(c.variable, c.value, 1);
    }
    EXPECT_EQ(c.read(), c.expected) << c.variable << "=" << (c.value ? c.value : "<unset>");
  }
}

TEST_F(Env, ConnectionSetupRecipe) {
  setenv("ISC_PASSWORD", "pw-from-env", 1);
  db::Connection connection;
  // A leading '>' and inner blanks reach the connection untouched, whereas con_database strips one
  // leading '>' from the file's line.
  env::connectionSetup(connection, ">kept as given.fdb");
  EXPECT_EQ(connection.properties, Lines{"codepage=UTF8"});
  EXPECT_EQ(connection.database, ">kept as given.fdb");
  // No connection.ini exists, so con_lib creates one and returns the folder's library, as in
  // EmptyFolderLibFirst.
  EXPECT_EQ(connection.libraryLocation, expand("{W}/libfbclient.so"));
  EXPECT_EQ(connection.password, "pw-from-env");
  EXPECT_EQ(connection.user, "SYSDBA");
  EXPECT_EQ(connection.protocol, "firebird-2.5");
  // The password is nowhere in the log file.
  EXPECT_EQ(vt::readFile("log.txt").find("pw-from-env"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// One-statement services on a real database

class Services : public Env {
 protected:
  void SetUp() override {
    // The base SetUp runs first, so the library cache is cleared before writeSettings points
    // connection.ini at this database.
    Env::SetUp();
    database = folder.file("knjig.fdb");
    vt::createEmptyDatabase(database);
    // The mixed-case NAZIV values ('ABC', 'xyz') let getvalue's upper-casing of literals be
    // observed, and the NULL in N shows how NULL is returned.
    vt::runScript(
        database,
        "CREATE TABLE T (KONTO VARCHAR(10), NAZIV VARCHAR(20), X INTEGER, N VARCHAR(5));\n"
        "CREATE TABLE E (A INTEGER);\n"
        "INSERT INTO T VALUES ('5510', 'ABC', 1, NULL);\n"
        "INSERT INTO T VALUES ('5520', 'Šifra', 2, 'n2');\n"
        "INSERT INTO T VALUES ('5530', 'xyz', 3, 'n3');\n");
    vt::writeSettings(database);
  }
  std::string database;
};

struct GetvalueCase {
  const char* table;
  const char* field;
  const char* condition;
  const char* expected;
};

// A condition of three characters or fewer adds no where clause, counted in characters, not bytes
// ("Č=3" is four bytes). "first" and "last" in any case pick the first or last row. Results are
// "-1" for no row, no column or an empty table, and an empty text for NULL.
TEST_F(Services, GetvalueCases) {
  const GetvalueCase cases[] = {
      {"T", "KONTO", "KONTO='5520'", "5520"},
      {"T", "konto", "konto='5520'", "5520"},  // field and condition raised
      {"T", "KONTO", "naziv='abc'", "5510"},   // the literal is raised too
      {"T", "KONTO", "naziv='xyz'", "-1"},     // ... so a lower-case value is not found
      {"T", "KONTO", "first", "5510"},
      {"T", "KONTO", "last", "5530"},
      {"T", "KONTO", "LAST", "5530"},
      {"T", "KONTO", "", "5510"},      // no where line: first row of the table
      {"T", "KONTO", "X=3", "5510"},   // 3 characters: no where line
      {"T", "KONTO", "Č=3", "5510"},   // 3 characters in 4 bytes: no where line either
      {"T", "KONTO", "X<>1", "5520"},  // 4 characters: where line added
      {"T", "X", "KONTO='5530'", "3"},
      {"T", "NAZIV", "KONTO='5520'", "Šifra"},
      {"T", "N", "KONTO='5510'", ""},       // NULL: empty text
      {"T", "NOPE", "KONTO='5510'", "-1"},  // no such column
      {"E", "A", "", "-1"},                 // empty table
      {"E", "A", "last", "-1"},
  };
  for (const GetvalueCase& c : cases) {
    EXPECT_EQ(env::getvalue(c.table, c.field, c.condition), c.expected)
        << c.table << " " << c.field << " [" << c.condition << "]";
  }
  // A missing table is not answered with "-1": the database error propagates.
  EXPECT_THROW(env::getvalue("NOSUCH", "A", ""), db::Error);
}

// Names are matched exactly as given, and RDB$ and MON$ tables are filtered out by the statement
// itself, as StatementTextsAsSent shows.
TEST_F(Services, FieldexistsCases) {
  struct Case {
    const char* table;
    const char* field;
    bool expected;
  };
  const Case cases[] = {
      {"T", "KONTO", true},
      {"T", "N", true},
      {"T", "konto", false},  // names go in as given
      {"t", "KONTO", false},
      {"T", "NOPE", false},
      {"E", "KONTO", false},
      {"RDB$RELATIONS", "RDB$RELATION_NAME", false},
      {"MON$ATTACHMENTS", "MON$USER", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env::fieldexists(c.table, c.field), c.expected) << c.table << "." << c.field;
  }
}

// This collects, in order, the statement texts that the recorder reports as prepared. The test
// using it clears the list first.
std::vector<std::string> prepared;
void recordPrepared(const std::string& statement, bool isPrepared) {
  if (isPrepared) prepared.push_back(statement);
}

// The statements as they reach the server: lines joined by CR LF, the trailing blanks of every
// line but the last kept.
TEST_F(Services, StatementTextsAsSent) {
  prepared.clear();
  // From here every prepared statement is recorded, until the recorder is removed again before the
  // comparison.
  db::stats().recorder = recordPrepared;
  env::fieldexists("T", "KONTO");
  env::getvalue("T", "konto", "naziv='abc'");
  env::getvalue("T", "KONTO", "last");
  db::stats().recorder = nullptr;
  // The lower-case field and literal of the second call arrive upper-cased on the where line.
  // "last" sends the plain select with no where clause.
  EXPECT_EQ(prepared, (Lines{
                          "SELECT a.RDB$FIELD_NAME as fld, a.RDB$RELATION_NAME as tab \r\n"
                          "FROM RDB$RELATION_FIELDS a where  \r\n"
                          "(not (RDB$RELATION_NAME like 'MON$%') )   \r\n"
                          " and (not (RDB$RELATION_NAME like 'RDB$%') )    \r\n"
                          " and (RDB$RELATION_NAME ='T')     \r\n"
                          " and (RDB$FIELD_NAME='KONTO')       \r\n"
                          " order by RDB$RELATION_NAME",
                          "select * from T\r\n where NAZIV='ABC'",
                          "select * from T",
                      }));
}

TEST_F(Services, RunsqlGoesToTheSettingsFileDatabaseOfTheMoment) {
  std::string other = folder.file("other.fdb");
  vt::createEmptyDatabase(other);
  vt::exec(other, "CREATE TABLE E (A INTEGER)");

  env::runsql("INSERT INTO E VALUES (1)");
  // runsql reads connection.ini on each call, so switching the file between calls sends the next
  // statement to the other database.
  vt::writeSettings(other);
  env::runsql("INSERT INTO E VALUES (2) ;");  // a doubled terminator reaches the database
  EXPECT_EQ(vt::rows(database, "SELECT A FROM E"), (std::vector<Lines>{{"1"}}));
  EXPECT_EQ(vt::rows(other, "SELECT A FROM E"), (std::vector<Lines>{{"2"}}));

  // A failing statement propagates the database error as db::Error.
  EXPECT_THROW(env::runsql("INSERT INTO NOSUCH VALUES (1)"), db::Error);
}

TEST_F(Services, EveryCallLogsItsDatabase) {
  env::runsql("INSERT INTO E VALUES (1)");
  env::getvalue("E", "A", "");
  env::fieldexists("E", "A");
  // The first call also resolves the library. Its line is empty as written by writeSettings, so
  // con_lib logs the read entry with just the blanks, and later calls log only con_database.
  Lines expected = {"con_database()  -->  " + database, kLibRead + "   " + database,
                    "con_database()  -->  " + database, "con_database()  -->  " + database};
  EXPECT_EQ(logMessages(), expected);
}

// ---------------------------------------------------------------------------------------------
// The log file

std::string today(const char* format, std::time_t when) {
  std::tm local{};
  // The local time is used, as a log's dates would be, so the expected date matches the date the
  // program writes.
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

TEST_F(Env, LogLinesFormatAndAppend) {
  vt::writeFile("log.txt", "earlier line\r\n");
  db::FormatSettings& settings = db::formatSettings();
  // The settings are changed between writes, so each line shows the format in force when it was
  // written.
  settings.dateSeparator = '-';
  settings.shortDateFormat = "yyyy/mm/dd";
  settings.longTimeFormat = "hh:nn:ss";

  // Bracketing the writes by before and after lets the date check pass even when midnight falls
  // between them.
  std::time_t before = std::time(nullptr);
  env::writelog("first");
  settings.dateSeparator = '.';
  settings.shortDateFormat = "dd.mm.yyyy";
  env::writelog("");
  env::writelog("a > b  ");
  std::time_t after = std::time(nullptr);

  std::string text = vt::readFile("log.txt");
  // The earlier content stays at the start: writelog appends.
  ASSERT_EQ(text.substr(0, 14), "earlier line\r\n");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  // Once every CR LF pair is removed, no lone CR or LF may remain.
  EXPECT_EQ(replaceAll(text, "\r\n", "").find_first_of("\r\n"), std::string::npos);

  Lines lines = vt::crlfLines("log.txt");
  ASSERT_EQ(lines.size(), 4u);
  // A line reads: date, " - ", time hh:nn:ss, "(Ms: N:)" with N from 0 to 999 and no leading zero,
  // then " (full) >" and the message.
  const std::regex line(
      R"(^(\S+) - ([01]\d|2[0-3]):[0-5]\d:[0-5]\d\(Ms: (0|[1-9]\d{0,2}):\) \(full\) >(.*)$)");
  const std::string dates[3][2] = {
      {today("%Y-%m-%d", before), today("%Y-%m-%d", after)},
      {today("%d.%m.%Y", before), today("%d.%m.%Y", after)},
      {today("%d.%m.%Y", before), today("%d.%m.%Y", after)},
  };
  const std::string messages[3] = {"first", "", "a > b  "};
  for (int i = 0; i < 3; ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i + 1], match, line)) << lines[i + 1];
    EXPECT_TRUE(match[1] == dates[i][0] || match[1] == dates[i][1]) << match[1];
    EXPECT_EQ(match[4], messages[i]);
  }
  // The empty message's line ends right at the marker's '>'.
  EXPECT_EQ(lines[2].back(), '>');
}

// log.txt holds every message as it was given: a statement's line break stays a line break, as
// in the log list. Text from outside the program is escaped where it enters a message: the
// settings file's lines in con_database's and con_lib's entries show their control characters
// as \xHH (a vertical tab or a form feed would break the line for many readers, an escape
// sequence would redraw a terminal).
TEST_F(Env, LogFileKeepsStatementsAndEscapesPaths) {
  // The paths hold an escape sequence, a vertical tab, a 0x01 byte and a form feed.
  vt::writeFile("connection.ini", "/l/li\x1b[2Jb.so\r\n/d/kn\x0bji\x01g\x0c.fdb\r\n/d/x.fdb\r\n");
  // The returned path keeps its control characters; only the log entry escapes them.
  EXPECT_EQ(env::con_database(), "/d/kn\x0bji\x01g\x0c.fdb");
  env::con_lib();
  // The statement holds a CR LF and a tab, which the log must keep as they are.
  const std::string statement = "ALTER TABLE T ADD N VARCHAR(9) DEFAULT 'a\r\nb\tc' ;";
  env::writelog(statement);

  // Entries: a line without a time stamp continues the entry before it.
  Lines entries;
  for (const std::string& line : vt::crlfLines("log.txt")) {
    const std::size_t at = line.find(") (full) >");
    if (at == std::string::npos) {
      // A continuation line with no entry before it fails the test.
      ASSERT_FALSE(entries.empty()) << line;
      entries.back() += "\r\n" + line;
    } else {
      entries.push_back(line.substr(at + 10));
    }
  }
  EXPECT_EQ(entries, (Lines{"con_database()  -->  /d/kn\\x0bji\\x01g\\x0c.fdb",
                            "con_lib ****** vec postoji  connection.ini    /l/li\\x1b[2Jb.so   "
                            "/d/kn\\x0bji\\x01g\\x0c.fdb",
                            statement}));
  const std::string log = vt::readFile("log.txt");
  // The 3 counts the '>' before the statement plus the closing CR LF, so the file ends with
  // exactly the statement as given.
  EXPECT_EQ(log.substr(log.size() - statement.size() - 3), ">" + statement + "\r\n");
  // Nothing else of the file is a control character.
  EXPECT_FALSE(db::hasControlCharacter(replaceAll(replaceAll(log, statement, ""), "\r\n", "")));
}

TEST_F(Env, LogFileCreatedWhenMissing) {
  ASSERT_FALSE(vt::fileExists("log.txt"));
  // writelog creates log.txt when it does not exist.
  env::writelog("one");
  EXPECT_EQ(logMessages(), Lines{"one"});
}

}  // namespace
