// The connection check at the start of the upgrade: an unreachable database warns, offers the
// server installers, moves the settings file aside and ends the run with the connect error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/upgrade.h"
#include "db/fb.h"
#include "env/support.h"
#include "tests/support/testing.h"

namespace {

using velmor::Window;
using velmor::testing::RecordingWindow;
using velmor::testing::TempFolder;
namespace t = velmor::testing;

// kWarning is the first box in every unreachable-database run, whichever answer is given, and the
// box lists compare it exactly, so any change to its text must be made here too.
const std::string kWarning =
    " VAŽNO !!!!   *** Nemate pristup podacima ***  Parameti upisani u connection.ini nisu u "
    "redu ili imate problem sa mrežom!  Ako ste upravo instalirali program i želite da se "
    "podaci cuvaju na ovom racunaru  izaberete opciju instaliraj  u svakom drugom slucaju "
    "izaberite produži na pitanju koje ce se sada pojaviti.";
const std::string kMovedAside = "NEISPRAVNA KONEKCIJE ĆE BITI SAČUVANA KAO connection.rez !!!";
// Appears only when the install button is chosen, between the warning and the moved-aside box.
const std::string kRestart = "Ponovo pokrenite program ";

// Also keeps what the plain recorder drops: the caption, the buttons and the default.
class QuestionWindow : public RecordingWindow {
 public:
  // Each holds the arguments of the latest question call; the tests ask exactly one question, so
  // they describe that one.
  std::string caption, first, second;
  int defaultButton = 0;

  // Stores the caption, both button labels and the default, then hands the call to
  // RecordingWindow::question and returns its answer unchanged, so the answer pushed into answers
  // still picks the branch under test.
  Answer question(const std::string& caption_, const std::string& text, const std::string& first_,
                  const std::string& second_, int defaultButton_) override {
    caption = caption_;
    first = first_;
    second = second_;
    defaultButton = defaultButton_;
    return RecordingWindow::question(caption_, text, first_, second_, defaultButton_);
  }
};

// A stand-in installer: records its name and arguments in "ran.txt".
void writeInstaller(const std::string& name) {
  // The script appends "name|arguments" to ran.txt, so a run of fb254.exe with /verysilent adds
  // "fb254.exe|/verysilent"; chmod 0755 makes it executable.
  t::writeFile(name, "#!/bin/sh\nprintf '%s|%s\\n' \"$(basename \"$0\")\" \"$*\" >> ran.txt\n");
  ::chmod(name.c_str(), 0755);
}

// Each instance feeds one Window::Answer to the single question the check asks.
class ConnectionCheck : public ::testing::TestWithParam<Window::Answer> {
 protected:
  void SetUp() override {
    // The third argument 1 overwrites any VELMOR_CMD already set, and clearing the library cache
    // makes con_lib() be worked out again for this test.
    setenv("VELMOR_CMD", t::commandInterpreterExecutable().c_str(), 1);
    velmor::env::resetLibCacheForTests();
    // The settings name a database file that is never created, so the connection check always
    // fails in this fixture.
    t::writeSettings(database);
    // Kept so later checks can compare connection.rez with the exact bytes written here.
    settings = t::readFile("connection.ini");
    // Something other than the run's own formats, to see that they are set before the check.
    velmor::db::formatSettings() = velmor::db::FormatSettings{};
  }

  // Declared before database because members are initialised in declaration order, and database is
  // built from folder.file().
  TempFolder folder;
  const std::string database = folder.file("missing.fdb");
  std::string settings;
};

TEST_P(ConnectionCheck, UnreachableDatabaseMovesTheSettingsAsideAndRaises) {
  const Window::Answer answer = GetParam();
  // Only Second counts as installing; First and None both take the continue path.
  const bool install = answer == Window::Answer::Second;
  writeInstaller("fb254.exe");
  writeInstaller("7z90.exe");  // "fb258.exe" is missing and must be skipped

  QuestionWindow window;
  window.answers.push_back(answer);
  // nadgradi must end with db::Error on every answer, including the install path, which still
  // reaches the moved-aside step.
  velmor::Upgrade upgrade(window, database);
  EXPECT_THROW(upgrade.nadgradi(), velmor::db::Error);

  // Only the two path lines, in a list that stays white.
  EXPECT_EQ(window.lines,
            (std::vector<std::string>{database, database + " / " + velmor::env::con_lib()}));
  // A single white entry means the list colour is set once and never changed to the colour a
  // finished run ends with.
  EXPECT_EQ(window.colors, (std::vector<RecordingWindow::Color>{{255, 255, 255}}));
  EXPECT_FALSE(window.closeButtonEnabled);

  EXPECT_EQ(window.questions, (std::vector<std::string>{"Produži ili instaliraj server? "}));
  EXPECT_EQ(window.caption, "Pitanje ");
  EXPECT_EQ(window.first, "Produzi");
  EXPECT_EQ(window.second, "Instaliraj server");
  // The second button, "Instaliraj server", is the default.
  EXPECT_EQ(window.defaultButton, 2);

  if (install) {
    EXPECT_EQ(window.boxes, (std::vector<std::string>{kWarning, kRestart, kMovedAside}));
    EXPECT_EQ(window.terminations, 1);
    const auto terminate = std::find(window.events.begin(), window.events.end(), "terminate");
    const auto moved = std::find(window.events.begin(), window.events.end(), "box:" + kMovedAside);
    // Termination is recorded before the moved-aside box, so the recording window lets the run
    // carry on after terminate and the settings are still moved.
    EXPECT_LT(terminate, moved);
    // Installers run in this order and only if present; 7z90.exe gets no arguments, so its line
    // ends right after the bar.
    EXPECT_EQ(t::readFile("ran.txt"), "fb254.exe|/verysilent\n7z90.exe|\n");
  } else {
    EXPECT_EQ(window.boxes, (std::vector<std::string>{kWarning, kMovedAside}));
    EXPECT_EQ(window.terminations, 0);
    EXPECT_FALSE(t::fileExists("ran.txt"));
  }

  // The settings file is moved aside on every answer, and no a.bat is left behind.
  EXPECT_FALSE(t::fileExists("connection.ini"));
  EXPECT_EQ(t::readFile("connection.rez"), settings);
  EXPECT_FALSE(t::fileExists("a.bat"));

  const velmor::db::FormatSettings& formats = velmor::db::formatSettings();
  // The run sets its own formats before the check, replacing the default-constructed values SetUp
  // put in place.
  EXPECT_EQ(formats.decimalSeparator, '.');
  EXPECT_EQ(formats.thousandSeparator, ',');
  EXPECT_EQ(formats.dateSeparator, '.');
  EXPECT_EQ(formats.shortDateFormat, "dd.mm.yyyy");
}

// Closing the dialog without a button counts as "Produzi".
INSTANTIATE_TEST_SUITE_P(Answers, ConnectionCheck,
                         ::testing::Values(Window::Answer::First, Window::Answer::None,
                                           Window::Answer::Second),
                         [](const ::testing::TestParamInfo<Window::Answer>& info) {
                           // Gives each instance a readable name; None has no case of its own and
                           // falls to "Closed".
                           switch (info.param) {
                             case Window::Answer::First:
                               return std::string("Produzi");
                             case Window::Answer::Second:
                               return std::string("InstalirajServer");
                             default:
                               return std::string("Closed");
                           }
                         });

TEST_F(ConnectionCheck, EarlierCopyIsReplaced) {
  // A copy left by an earlier run is overwritten rather than kept or appended to.
  t::writeFile("connection.rez", "old\r\n");
  RecordingWindow window;
  EXPECT_THROW(velmor::Upgrade(window, database).nadgradi(), velmor::db::Error);
  EXPECT_EQ(t::readFile("connection.rez"), settings);
  EXPECT_FALSE(t::fileExists("connection.ini"));
}

TEST_F(ConnectionCheck, SettingsStayWhenTheCopyFails) {
  // A directory named connection.rez makes the copy fail; the box still appears, but
  // connection.ini keeps its contents.
  ASSERT_EQ(::mkdir("connection.rez", 0755), 0);
  RecordingWindow window;
  EXPECT_THROW(velmor::Upgrade(window, database).nadgradi(), velmor::db::Error);
  EXPECT_EQ(window.boxes, (std::vector<std::string>{kWarning, kMovedAside}));
  EXPECT_EQ(t::readFile("connection.ini"), settings);
}

// The settings are wrong, and moved aside, only when there is no database at their path; a file
// that is there but holds no database leaves them for a person to look at.
TEST_F(ConnectionCheck, SettingsAreMovedAsideOnlyWhenNoDatabaseIsAtTheirPath) {
  // A 70000-byte text file and an empty file both exist at their paths without being databases,
  // while a directory does not count as one.
  t::writeFile("text.fdb", std::string(70000, 'x'));
  t::writeFile("empty.fdb", "");
  ASSERT_EQ(::mkdir("folder.fdb", 0755), 0);
  struct Case {
    std::string path;
    bool moved;
  };
  // Host-prefixed and empty paths, a missing folder and a directory all count as no database and
  // are moved aside; only the two existing plain files are kept.
  const Case cases[] = {
      {folder.file("missing.fdb"), true},
      {folder.file("nofolder/knjig.fdb"), true},
      {folder.file("folder.fdb"), true},
      {"", true},
      {"127.0.0.1/1:" + folder.file("knjig.fdb"), true},
      {folder.file("text.fdb"), false},
      {folder.file("empty.fdb"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Clears the previous case's copy so each case judges its own move.
    std::remove("connection.rez");
    t::writeSettings(c.path);
    const std::string written = t::readFile("connection.ini");
    RecordingWindow window;
    EXPECT_THROW(velmor::Upgrade(window, c.path).nadgradi(), velmor::db::Error);
    EXPECT_EQ(std::count(window.boxes.begin(), window.boxes.end(), kMovedAside), c.moved ? 1 : 0);
    EXPECT_EQ(t::fileExists("connection.ini"), !c.moved);
    EXPECT_EQ(t::fileExists("connection.rez") ? t::readFile("connection.rez") : "<none>",
              c.moved ? written : "<none>");
  }
}

// Formats when in local time into a 32-byte buffer; "%d.%m.%Y - " gives a 13-character prefix, two
// digits each for day and month and four for the year.
std::string localDate(const char* format, std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

// Runs every step of the upgrade on the fixture database.
TEST(UpgradeFullRun, ReachableDatabasePassesTheCheckAndEndsYellow) {
  TempFolder folder;
  velmor::env::resetLibCacheForTests();
  const std::string database = folder.file("knjig.fdb");
  t::createFixtureDatabase(database);
  t::writeSettings(database);

  RecordingWindow window;
  // Taking the time before and after lets the log check accept either date if the run crosses
  // midnight.
  const std::time_t before = std::time(nullptr);
  velmor::Upgrade(window, database).nadgradi();
  const std::time_t after = std::time(nullptr);

  // The log file's lines written during the run carry the run's own date format.
  const std::vector<std::string> log = t::crlfLines("log.txt");
  ASSERT_FALSE(log.empty());
  const std::string last = log.back();
  // rfind(x, 0) == 0 tests that the last log line starts with x.
  EXPECT_TRUE(last.rfind(localDate("%d.%m.%Y - ", before), 0) == 0 ||
              last.rfind(localDate("%d.%m.%Y - ", after), 0) == 0)
      << last;

  ASSERT_GE(window.lines.size(), 2u);
  EXPECT_EQ(window.lines[0], database);
  EXPECT_EQ(window.lines[1], database + " / " + velmor::env::con_lib());
  ASSERT_FALSE(window.colors.empty());
  EXPECT_EQ(window.colors.front(), (RecordingWindow::Color{255, 255, 255}));
  // A reachable database starts the list white and ends it yellow, with the close button enabled
  // again and no question asked.
  EXPECT_EQ(window.colors.back(), (RecordingWindow::Color{255, 255, 0}));
  EXPECT_TRUE(window.closeButtonEnabled);
  EXPECT_TRUE(window.questions.empty());
  EXPECT_EQ(window.terminations, 0);
  EXPECT_TRUE(t::fileExists("connection.ini"));
  // A successful check leaves the settings in place and makes no copy.
  EXPECT_FALSE(t::fileExists("connection.rez"));
}

}  // namespace
