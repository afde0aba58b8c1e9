// The built program, unattended, as a user who is not root, on a machine whose Firebird engine
// that user cannot use: right settings stay as they are, and the error says what to fix on the
// machine. The settings are moved aside only when their database is not there.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/testing.h"

namespace {

namespace t = velmor::testing;

const std::vector<std::string> kNoScreen = {
    "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen"};
const std::string kWarning = " VAŽNO !!!!   *** Nemate pristup podacima ***";
const std::string kMovedAside = "NEISPRAVNA KONEKCIJE ĆE BITI SAČUVANA KAO connection.rez !!!";
const std::string kKept = "Podešavanja u connection.ini su ispravna i nisu menjana.";
const std::string kUser = "korisnik nobody, pod kojim Velmor radi";
// The in-process engine, as the client library loads it.
const std::string kEngine = "/usr/lib/x86_64-linux-gnu/firebird/3.0/plugins/libEngine12.so";

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

std::string rootName() {
  const passwd* root = ::getpwuid(0);
  return root != nullptr ? root->pw_name : "0";
}

// The command with FIREBIRD_LOCK naming folder instead of the lock folder it was given.
t::Command withLockFolder(t::Command command, const std::string& folder) {
  for (std::string& entry : command.environment) {
    if (entry.rfind("FIREBIRD_LOCK=", 0) == 0) entry = "FIREBIRD_LOCK=" + folder;
  }
  return command;
}

// The command run where the engine's file cannot be loaded: /dev/null mounted over it, in a
// mount namespace of its own, so that nothing outside the run sees it.
t::Command withoutEngine(const t::Command& command) {
  std::string line = "mount --bind /dev/null \"$0\" && exec \"$@\"";
  t::Command wrapped{"unshare",
                     {"--mount", "--propagation", "private", "sh", "-c", line, kEngine},
                     command.environment};
  wrapped.arguments.push_back(command.program);
  wrapped.arguments.insert(wrapped.arguments.end(), command.arguments.begin(),
                           command.arguments.end());
  return wrapped;
}

// The same wrapping around "true": whether this machine lets the case be made at all (the
// programs it needs are there, and may do what they are asked).
bool canRun(const std::function<t::Command(const t::Command&)>& wrap) {
  try {
    return t::runCommand(wrap(t::Command{"true", {}, {}})).status == 0;
  } catch (const std::exception&) {
    return false;
  }
}

class MachineFault : public ::testing::Test {
 protected:
  void SetUp() override {
    const t::Obstacle program = velmorAsNobody("*");
    if (!program.made()) GTEST_SKIP() << program.refusal();
    t::createFixtureDatabase(database);
    // Every file the run needs is the user nobody's to read and write: only the engine stands in
    // its way. Nobody else may open the database: a server on this machine that the client
    // library hands the path to, when the engine cannot be loaded, is refused too.
    if (t::giveToNobody(database).empty()) {
      ASSERT_EQ(::chmod(database.c_str(), 0600), 0);
    }
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
  }

  // The program as the user nobody, or why this machine cannot run it so.
  t::Obstacle velmorAsNobody(const std::string& argument) {
    return t::asNobody(t::Command{t::velmorExecutable(), {argument}, kNoScreen}, folder.path());
  }

  t::TempFolder folder;
  const std::string database = folder.file("knjig.fdb");
};

// The engine's lock folder (FIREBIRD_LOCK), or a file in it, that the user may not write; and an
// engine that cannot be loaded. The database and its settings are right: connection.ini stays as
// it was, and the error says which folder or file it is, who must be able to write it, and how
// it stands now, beside the engine's own words.
struct Case {
  const char* name;
  std::function<void(const std::string& lock)> make;  // makes the lock folder's state
  std::string engine;                                 // the engine's text; {L}: the folder
  std::vector<std::string> said;                      // what the error adds; {L}: the folder
  bool noEngine = false;
};

// The engine's lock folder (FIREBIRD_LOCK), or a file in it, that the user may not write; and an
// engine that cannot be loaded. The database and its settings are right: connection.ini stays as
// it was, and the error says which folder or file it is, who must be able to write it, and how
// it stands now, beside the engine's own words.
class RightSettings : public MachineFault, public ::testing::WithParamInterface<Case> {};

TEST_P(RightSettings, StayAndTheErrorSaysWhatToFix) {
  const Case& c = GetParam();
  // The lock folder lies in a folder of its own that anyone may write.
  const std::string parent = folder.file("locks");
  ASSERT_EQ(::mkdir(parent.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(parent.c_str(), 0777), 0);
  const std::string lock = parent + "/lock";
  const auto expand = [&](std::string text) {
    for (std::size_t at; (at = text.find("{L}")) != std::string::npos;) text.replace(at, 3, lock);
    return text;
  };
  c.make(lock);
  t::writeSettings(database);
  const std::string settings = t::readFile("connection.ini");
  t::Command run = withLockFolder(velmorAsNobody("*").run(), lock);
  if (c.noEngine) {
    if (!t::fileExists(kEngine)) GTEST_SKIP() << "no engine at " << kEngine;
    if (!canRun(withoutEngine)) {
      GTEST_SKIP() << "this machine cannot mount over " << kEngine << " (unshare --mount)";
    }
    run = withoutEngine(run);
  }
  const t::ProcessResult result = t::runCommand(run);
  EXPECT_NE(result.status, 0);
  EXPECT_TRUE(contains(result.err, kWarning)) << result.err;
  EXPECT_TRUE(contains(result.err, expand(c.engine))) << result.err;
  for (const std::string& piece : c.said) {
    EXPECT_TRUE(contains(result.err, expand(piece))) << piece << "\n" << result.err;
  }
  EXPECT_TRUE(contains(result.err, kKept)) << result.err;
  EXPECT_FALSE(contains(result.err, kMovedAside)) << result.err;
  EXPECT_EQ(t::fileExists("connection.ini") ? t::readFile("connection.ini") : "<none>", settings);
  EXPECT_FALSE(t::fileExists("connection.rez"));
}

const Case kCases[] = {
    {"lock folder of another user",
     [](const std::string& lock) { ::mkdir(lock.c_str(), 0755); },
     "operating system directive access failed\nPermission denied\n{L}/",
     {"Firebird ne može da koristi svoj folder za zaključavanje {L}, zadat promenljivom "
      "FIREBIRD_LOCK: Permission denied.",
      kUser, "sada folder pripada korisniku " + rootName() + " i grupi ", "s pravima rwxr-xr-x",
      "Dajte korisniku nobody pravo upisa"}},
    {"lock folder of a group the user is not in",
     [](const std::string& lock) {
       ::mkdir(lock.c_str(), 0770);
       ::chmod(lock.c_str(), 0770);
     },
     "operating system directive access failed\nPermission denied\n{L}/",
     {"folder za zaključavanje {L}", kUser, "s pravima rwxrwx---",
      "Dodajte korisnika nobody u grupu "}},
    {"lock file of another user",
     [](const std::string& lock) {
       ::mkdir(lock.c_str(), 0777);
       ::chmod(lock.c_str(), 0777);
       t::writeFile(lock + "/fb_init", "");
       ::chmod((lock + "/fb_init").c_str(), 0600);
     },
     "I/O error during \"open\" operation for file \"{L}/fb_init\"",
     {"folder za zaključavanje {L}, zadat promenljivom FIREBIRD_LOCK: fajl {L}/fb_init u njemu "
      "ne može da se otvori (Permission denied)",
      kUser, "sada fajl pripada korisniku " + rootName(), "s pravima rw-------"}},
    {"lock folder that cannot be made",
     [](const std::string& lock) { ::chmod(lock.substr(0, lock.rfind('/')).c_str(), 0755); },
     "Can not access lock files directory {L}.tmp.",
     {"folder za zaključavanje {L}, zadat promenljivom FIREBIRD_LOCK.", kUser,
      "folder ne postoji i ne može da se napravi"}},
    {"engine that cannot be loaded",
     [](const std::string& lock) {
       ::mkdir(lock.c_str(), 0777);
       ::chmod(lock.c_str(), 0777);
     },
     "",
     {"njegov deo koji radi u programu (Engine12) nije mogao da se učita za korisnika nobody"},
     true},
};

INSTANTIATE_TEST_SUITE_P(LockFolderAndEngine, RightSettings, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// Settings whose database is not there are wrong whatever else fails: with a lock folder the user
// may not write, the missing file is still said, and the settings are moved aside.
TEST_F(MachineFault, MissingDatabaseStillMovesTheSettingsAside) {
  const t::Obstacle program = velmorAsNobody("*");
  ASSERT_TRUE(program.made());
  const t::Command run = program.run();
  const std::string lock = folder.file("lock");
  ASSERT_EQ(::mkdir(lock.c_str(), 0755), 0);
  const std::string missing = folder.file("missing.fdb");
  t::writeSettings(missing);
  const std::string settings = t::readFile("connection.ini");

  const t::ProcessResult result = t::runCommand(withLockFolder(run, lock));
  EXPECT_NE(result.status, 0);
  EXPECT_TRUE(contains(result.err, "folder za zaključavanje " + lock)) << result.err;
  EXPECT_TRUE(contains(result.err, "Fajl baze " + missing + " ne postoji.")) << result.err;
  EXPECT_TRUE(contains(result.err, kMovedAside)) << result.err;
  EXPECT_FALSE(t::fileExists("connection.ini"));
  EXPECT_EQ(t::readFile("connection.rez"), settings);
}

}  // namespace
