// The built program, unattended, on input a new user gets wrong: every failure names what went
// wrong and where, and leaves the files as the run found them apart from what a failed
// connection check does by design.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "db/fb.h"
#include "env/support.h"
#include "tests/support/testing.h"

namespace {

namespace t = velmor::testing;
using t::TempFolder;

const char* const kKplan = "SELECT KONTO FROM KPLAN ORDER BY KONTO";

// Another process's attachment: the embedded engine then refuses the file to the program.
std::unique_ptr<velmor::db::Connection> holdDatabase(const std::string& path) {
  auto connection = std::make_unique<velmor::db::Connection>();
  connection->database = path;
  connection->user = "SYSDBA";
  connection->password = velmor::env::adminPassword();
  connection->connect();
  return connection;
}

// Every file may be at most this many bytes while the program runs.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Ignored, a write past the limit fails with an error instead of killing the writer.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{bytes, previous_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

struct Case {
  const char* name;
  // Prepares the working folder; returns the command line.
  std::function<std::vector<std::string>(TempFolder&)> setup;
  // Texts that standard error must hold; "{W}" stands for the working folder.
  std::vector<std::string> errors;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

std::string expand(std::string text, const std::string& folder) {
  for (std::size_t at; (at = text.find("{W}")) != std::string::npos;) {
    text.replace(at, 3, folder);
  }
  return text;
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("VELMOR_CMD");
  }
};

TEST_F(BadInput, FailuresNameTheirCause) {
  const Case cases[] = {
      {"run on one database while connection.ini names a missing one",
       [](TempFolder& folder) {
         t::createFixtureDatabase(folder.file("data.fdb"));
         return std::vector<std::string>{folder.file("data.fdb")};
       },
       {"{W}/knjig.fdb", "upisana u connection.ini nije dostupna",
        "ispravite drugi red fajla {W}/connection.ini"},
       {"connection.ini"},
       {"connection.rez"}},
      {"connection.ini names no database",
       [](TempFolder&) {
         t::writeFile("connection.ini", "");
         return std::vector<std::string>{};
       },
       {"Putanja baze nije zadata."},
       {"connection.rez"},
       {"connection.ini"}},
      {"server that cannot be reached",
       [](TempFolder& folder) {
         t::writeSettings("127.0.0.1/1:" + folder.file("knjig.fdb"));
         return std::vector<std::string>{"*"};
       },
       {"Baza: 127.0.0.1/1:{W}/knjig.fdb"},
       {"connection.rez"},
       {"connection.ini"}},
      {"the connection check's batch file cannot be written",
       [](TempFolder& folder) {
         ::mkdir("a.bat", 0755);
         t::writeSettings(folder.file("missing.fdb"));
         return std::vector<std::string>{"*"};
       },
       {"Fajl a.bat u radnom folderu {W} nije mogao da se upiše: Is a directory.",
        "{W}/missing.fdb"},
       {"connection.ini"},
       {"connection.rez"}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::vector<std::string> arguments = c.setup(folder);
    const t::ProcessResult result = t::runProcess(t::velmorExecutable(), arguments);
    EXPECT_NE(result.status, 0) << c.name;
    for (const std::string& text : c.errors) {
      EXPECT_NE(result.err.find(expand(text, folder.path())), std::string::npos)
          << c.name << ": no \"" << text << "\" in\n"
          << result.err;
    }
    for (const std::string& file : c.present) EXPECT_TRUE(t::fileExists(file)) << c.name << file;
    for (const std::string& file : c.absent) EXPECT_FALSE(t::fileExists(file)) << c.name << file;
  }
}

// A working folder that takes no new file is said to be one, with what to do; a file of it that
// cannot be written is named with its folder. Each obstacle is made real where this machine
// allows it (the tests run as root, whom plain permissions do not stop).
struct FolderCase {
  const char* name;
  std::function<t::Obstacle(const std::string& folder, const t::Command& velmor)> make;
  std::string error;  // "{W}" stands for the working folder
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

const std::string kFolderAdvice =
    "Pokrenite Velmor iz foldera u koji sme da upisuje ili mu dajte pravo upisa u ovaj folder.";

const FolderCase kFolderCases[] = {
    {"ImmutableWorkingFolder",
     [](const std::string&, const t::Command& velmor) { return t::onImmutable(".", velmor); },
     "U radni folder {W} ne može da se upisuje: fajl log.txt nije mogao da se napravi "
     "(Operation not permitted). " +
         kFolderAdvice},
    {"ReadOnlyFileSystem",
     [](const std::string& folder, const t::Command& velmor) {
       return t::onReadOnlyFolder(folder, velmor);
     },
     "U radni folder {W} ne može da se upisuje: fajl log.txt nije mogao da se napravi "
     "(Read-only file system). " +
         kFolderAdvice},
    {"AnotherUsersFolder",
     [](const std::string& folder, const t::Command& velmor) {
       ::chmod(folder.c_str(), 0755);  // seen by all, written by its owner only
       return t::asNobody(velmor, folder);
     },
     "U radni folder {W} ne može da se upisuje: fajl log.txt nije mogao da se napravi "
     "(Permission denied). " +
         kFolderAdvice},
    // The folder takes files; the log file that is there does not take a line.
    {"ImmutableLogFile",
     [](const std::string&, const t::Command& velmor) {
       t::writeFile("log.txt", "");
       return t::onImmutable("log.txt", velmor);
     },
     "Fajl log.txt u radnom folderu {W} nije mogao da se upiše: Operation not permitted. Dajte "
     "Velmoru pravo upisa u taj fajl ili ga pokrenite iz drugog foldera."},
};

class UnwritableWorkingFolder : public BadInput,
                                public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UnwritableWorkingFolder, IsSaid) {
  const FolderCase& c = GetParam();
  TempFolder folder;
  const t::Command velmor{t::velmorExecutable(), {folder.file("knjig.fdb")}, {}};
  const t::Obstacle obstacle = c.make(folder.path(), velmor);
  if (!obstacle.made()) GTEST_SKIP() << obstacle.refusal();
  const t::ProcessResult result = t::runCommand(obstacle.run());
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find(expand(c.error, folder.path())), std::string::npos) << result.err;
  EXPECT_FALSE(t::fileExists("connection.ini"));
}

INSTANTIATE_TEST_SUITE_P(BadInput, UnwritableWorkingFolder, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                           return std::string(info.param.name);
                         });

// A second copy of the program on a database that another process has open ends at once with
// a message that says so, and leaves the database as it was.
TEST_F(BadInput, DatabaseOpenInAnotherProcess) {
  TempFolder folder;
  const std::string database = folder.file("knjig.fdb");
  t::createFixtureDatabase(database);
  const auto before = t::rows(database, kKplan);
  t::ProcessResult result;
  {
    auto held = holdDatabase(database);
    result = t::runProcess(t::velmorExecutable(), {database});
  }
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find(database), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Bazu drži otvorenu drugi proces"), std::string::npos) << result.err;
  EXPECT_EQ(t::rows(database, kKplan), before);
  EXPECT_FALSE(t::relationExists(database, "RACUNI"));
  // A database in use is no sign of wrong settings: they stay where they are.
  EXPECT_TRUE(t::fileExists("connection.ini"));
  EXPECT_FALSE(t::fileExists("connection.rez"));
}

// A settings file that cannot be written whole is not left behind half-written, where the next
// run would read a wrong or empty database path from it.
TEST_F(BadInput, SettingsFileNotLeftHalfWritten) {
  TempFolder folder;
  // A long working folder makes the settings file longer than the limit, the first log line
  // shorter.
  const std::string deep = folder.file(std::string(120, 'w'));
  ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  t::ProcessResult result;
  {
    FileSizeLimit limit(200);
    result = t::runProcess(t::velmorExecutable(), {deep + "/knjig.fdb"});
  }
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("Fajl connection.ini u radnom folderu " + deep +
                            " nije mogao da se upiše: File too large."),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(t::fileExists("connection.ini"));
  EXPECT_FALSE(t::fileExists("connection.rad"));
  EXPECT_TRUE(t::fileExists("log.txt"));
}

}  // namespace
