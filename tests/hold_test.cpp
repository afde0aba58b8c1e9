// The database held open during a run: the run does the same with it as without it, and
// nothing stays attached once the run has ended or failed.
#include "app/hold.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/upgrade.h"
#include "env/support.h"
#include "tests/support/testing.h"

namespace {

namespace t = velmor::testing;
using t::RecordingWindow;
using t::TempFolder;

// User attachments other than the one asking.
int otherAttachments(const std::string& database) {
  return std::stoi(t::value(database,
                            "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
                            "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
}

// Notes the attachments open while the log list turns yellow after the column work, when no
// step has a connection open.
class CountingWindow : public RecordingWindow {
 public:
  explicit CountingWindow(std::string database) : database_(std::move(database)) {}
  void logColor(int red, int green, int blue) override {
    RecordingWindow::logColor(red, green, blue);
    if (red == 255 && green == 255 && blue == 0 && attachedWhenYellow < 0) {
      attachedWhenYellow = otherAttachments(database_);
    }
  }
  int attachedWhenYellow = -1;

 private:
  std::string database_;
};

// A window whose log list fails at a given line, as a step's error would end the run there.
class FailingWindow : public RecordingWindow {
 public:
  explicit FailingWindow(std::string failAt) : failAt_(std::move(failAt)) {}
  void logLine(const std::string& text) override {
    RecordingWindow::logLine(text);
    if (text == failAt_) throw std::runtime_error("stopped at " + text);
  }

 private:
  std::string failAt_;
};

class Hold : public ::testing::Test {
 protected:
  void SetUp() override { velmor::env::resetLibCacheForTests(); }

  // A fresh fixture database named by connection.ini.
  std::string freshDatabase(const std::string& name) {
    const std::string database = folder.file(name);
    t::createFixtureDatabase(database);
    t::writeSettings(database);
    return database;
  }

  TempFolder folder;
};

TEST_F(Hold, RunDoesTheSameAndLeavesNothingAttached) {
  const std::string plainDatabase = freshDatabase("plain.fdb");
  CountingWindow plain(plainDatabase);
  {
    velmor::Upgrade upgrade(plain, plainDatabase);
    upgrade.nadgradi();
    upgrade.fdpu();
  }

  const std::string heldDatabase = freshDatabase("held.fdb");
  CountingWindow held(heldDatabase);
  {
    velmor::Upgrade upgrade(held, heldDatabase);
    velmor::DatabaseHold hold;
    upgrade.setHold(&hold);
    upgrade.nadgradi();
    upgrade.fdpu();
  }

  // The same steps with the same outcome, apart from the database's own path.
  ASSERT_GE(plain.lines.size(), 2u);
  ASSERT_EQ(plain.lines.size(), held.lines.size());
  for (std::size_t i = 2; i < plain.lines.size(); ++i) EXPECT_EQ(plain.lines[i], held.lines[i]);
  EXPECT_EQ(plain.boxes, held.boxes);
  EXPECT_EQ(plain.colors, held.colors);
  EXPECT_EQ(t::rows(plainDatabase, "SELECT COUNT(*) FROM RDB$RELATION_FIELDS"),
            t::rows(heldDatabase, "SELECT COUNT(*) FROM RDB$RELATION_FIELDS"));

  EXPECT_EQ(plain.attachedWhenYellow, 0);
  EXPECT_EQ(held.attachedWhenYellow, 1);
  EXPECT_EQ(otherAttachments(heldDatabase), 0);
}

TEST_F(Hold, FailedRunLeavesNothingAttached) {
  const std::string database = freshDatabase("knjig.fdb");
  FailingWindow window(" databaseupgrade ");
  {
    velmor::Upgrade upgrade(window, database);
    velmor::DatabaseHold hold;
    upgrade.setHold(&hold);
    EXPECT_THROW(upgrade.nadgradi(), std::runtime_error);
    EXPECT_TRUE(hold.held());
  }
  EXPECT_EQ(otherAttachments(database), 0);
}

// A stop that arrives as the hold attaches is no failure to attach: it goes on to the run.
TEST_F(Hold, StopIsNoFailureToAttach) {
  const std::string database = freshDatabase("knjig.fdb");
  RecordingWindow window;
  velmor::Upgrade upgrade(window, database);
  velmor::DatabaseHold hold;
  upgrade.setHold(&hold);
  velmor::db::requestStop();
  EXPECT_THROW(hold.hold(database), velmor::db::Interrupted);
  EXPECT_FALSE(hold.held());
}

}  // namespace
