// A rebuild killed (as by a power cut) just before each call through which it writes its
// records: the database's record and its side files, the working folder's record, the backup's
// side file, and each flush of a folder. The shim velmor-kill-at (tests/fixtures/kill_at.cpp)
// counts these calls in the rebuild's process, logs them, and kills it at the chosen one. The
// next start and the rebuild after it must account for whatever the kill left, each in a line
// that is true of what the kill left, and the log of a whole rebuild shows that each record is on
// the disk before the next step. Each kill point is tried on an ordinary file system, with
// unnamed files refused (as a file system in user space refuses them), and on bindfs.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/upgrade.h"
#include "env/support.h"
#include "tests/support/testing.h"

namespace {

namespace env = velmor::env;
namespace vt = velmor::testing;
using Lines = std::vector<std::string>;

const std::string kLeftover = "Ostatak prekinute rekonstrukcije: ";
const std::string kDone = "Rekonstrukcija je završena.";

// Kill cases: N = 1..kKillCases. More than the events of one whole rebuild (the first test
// checks), so that a kill comes at every one of them.
constexpr int kKillCases = 64;

// Where the working folder is.
enum class FileSystem {
  Ordinary,   // the test's folder
  NoUnnamed,  // the same, with unnamed files refused: records get their side name first
  Bindfs,     // a bindfs mount of the test's folder (FUSE: no unnamed files, late link counts)
};

// One event of the shim's log: its kind and its one or two paths.
struct Event {
  std::string kind;
  std::string path;
  std::string to;  // rename and link
  std::string text;
};

std::vector<Event> events(const std::string& logFile) {
  std::vector<Event> all;
  if (!vt::fileExists(logFile)) return all;
  std::istringstream lines(vt::readFile(logFile));
  for (std::string line; std::getline(lines, line);) {
    Event event;
    event.text = line;
    std::istringstream words(line);
    words >> event.kind >> event.path >> event.to;
    all.push_back(event);
  }
  return all;
}

std::string folderOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class RebuildKill : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VELMOR_CMD", vt::commandInterpreterExecutable().c_str(), 1);
    unsetenv("VELMOR_ACCESS_CODE");
    unsetenv("ISC_PASSWORD");
    env::resetLibCacheForTests();
    // Resolved, so that the paths the shim reads back from the descriptors compare equal.
    W_ = std::filesystem::canonical(folder_.path()).string();
    if (fileSystem_ == FileSystem::Bindfs) {
      if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse to mount bindfs";
      const std::string source = W_ + "/izvor";
      std::filesystem::create_directory(source);
      W_ += "/fuse";
      std::filesystem::create_directory(W_);
      const vt::ProcessResult mount = vt::runProcess("bindfs", {source, W_});
      if (mount.status != 0) {
        GTEST_SKIP() << "bindfs does not mount here (apt-get install bindfs): " << mount.err;
      }
      mounted_ = true;
      ASSERT_EQ(::chdir(W_.c_str()), 0);
    }
    vt::installRebuildTools();
    database_ = W_ + "/knjig.fdb";
    vt::createEmptyDatabase(database_);
    vt::exec(database_, "CREATE TABLE UZORAK (ID INTEGER NOT NULL PRIMARY KEY, NAZIV VARCHAR(40))");
    vt::exec(database_, "INSERT INTO UZORAK VALUES (1, 'Čačak')");
    vt::exec(database_, "INSERT INTO UZORAK VALUES (2, 'đak, šećer, žaba')");
    vt::writeSettings(database_);
    log_ = W_ + "/dogadjaji.txt";
  }

  void TearDown() override {
    if (!mounted_) return;
    // Out of the mount, and the mount gone, before the folder is removed.
    EXPECT_EQ(::chdir(folder_.path().c_str()), 0);
    if (vt::runProcess("umount", {W_}).status != 0) vt::runProcess("umount", {"-l", W_});
  }

  static std::vector<Lines> sampleExpected() { return {{"1", "Čačak"}, {"2", "đak, šećer, žaba"}}; }

  // The rebuild driver with the shim; killed before event killAt (0: never). Its exit status.
  int rebuildWithShim(int killAt, const std::vector<std::string>& more = {}) {
    std::vector<std::string> environment = {std::string("LD_PRELOAD=") + VELMOR_KILL_AT_LIBRARY,
                                            "VELMOR_KILL_AT=" + std::to_string(killAt),
                                            "VELMOR_KILL_LOG=" + log_};
    if (fileSystem_ == FileSystem::NoUnnamed) environment.push_back("VELMOR_NO_UNNAMED=1");
    environment.insert(environment.end(), more.begin(), more.end());
    original_ = vt::fileInode(database_);
    const vt::ProcessResult run =
        vt::runProcess(vt::rebuildDriverExecutable(), {database_}, environment);
    driverOutput_ = run.out + run.err;
    return run.status;
  }

  // What the kill left, as found before anything settles it: what the lines are checked against.
  struct Left {
    std::string record;  // the record's text; empty when there is none
    bool recordThere = false;
    std::map<std::string, std::string> sides;  // the record's side files and their texts
    ino_t atPath = 0, atSecond = 0;
    bool restoreThere = false;
    bool restoreWhole = false;  // the restore's side file is a database with every row
    bool backupSideThere = false;
    bool checkBegun = false;  // the rebuild had said that it checks the restored file
  };
  Left leftByTheKill() const {
    Left left;
    const std::string record = database_ + ".rekonstrukcija";
    left.recordThere = vt::fileExists(record);
    if (left.recordThere) left.record = vt::readFile(record);
    for (const auto& entry : std::filesystem::directory_iterator(W_)) {
      const std::string path = entry.path().string();
      if (path.starts_with(record + ".")) left.sides[path] = vt::readFile(path);
    }
    left.atPath = vt::fileInode(database_);
    left.atSecond = vt::fileInode(database_ + "tmp");
    left.restoreThere = vt::fileExists(database_ + "new");
    if (left.restoreThere) {
      // A copy, so that looking at it changes nothing of what the start finds.
      const std::string copy = folder_.file("kopija-povracaja.fdb");
      std::filesystem::copy_file(database_ + "new", copy);
      try {
        left.restoreWhole =
            vt::rows(copy, "SELECT ID, NAZIV FROM UZORAK ORDER BY ID") == sampleExpected();
      } catch (const std::exception&) {
        left.restoreWhole = false;
      }
      std::filesystem::remove(copy);
    }
    left.backupSideThere = vt::fileExists(W_ + "/backups.fbknew");
    left.checkBegun =
        driverOutput_.find("Provera povraćene baze " + database_ + "new\n") != std::string::npos;
    return left;
  }

  // A leftover line that says what was finished or undone, and only what the kill left and the
  // record knew: never one that leaves a file for a person, refuses, or reports an error.
  bool accounted(const std::string& line, const Left& left) const {
    if (!line.starts_with(kLeftover)) return false;
    const std::string said = line.substr(kLeftover.size());
    const std::string D = database_;
    const std::string R = D + ".rekonstrukcija";
    auto sideSaid = [&](const std::string& before, const std::string& after) -> const std::string* {
      if (!said.starts_with(before + R + ".") || !endsWith(said, after)) return nullptr;
      const std::string side =
          said.substr(before.size(), said.size() - before.size() - after.size());
      const auto found = left.sides.find(side);
      return found == left.sides.end() ? nullptr : &found->second;
    };
    if (const std::string* text = sideSaid("nedovršen zapis ", " - obrisan.")) {
      return text->starts_with("Velmor rekonstrukcija\n") &&
             text->find("\nbaza " + D + "\n") != std::string::npos;
    }
    if (const std::string* text = sideSaid("prazan pomoćni fajl zapisa ", " - obrisan.")) {
      return text->empty();
    }
    const bool recordsRestore = left.record.find("\npovracena ") != std::string::npos;
    const bool recordsCheck = left.record.find("\nproverena 1\n") != std::string::npos ||
                              left.record.find("\nkorak zamena\n") != std::string::npos;
    const bool swapped = left.atPath != 0 && left.atPath != original_;
    const std::map<std::string, bool> settled = {
        {"nedovršena rezervna kopija " + W_ + "/backups.fbknew - obrisano.", left.backupSideThere},
        {"povraćaj " + D + "new, za koji zapis ne beleži da je završen - obrisano.",
         left.restoreThere && !recordsRestore},
        {"povraćena baza " + D + "new, za koju zapis ne beleži da je prošla proveru - obrisana.",
         left.restoreWhole && recordsRestore && !recordsCheck},
        {"povraćena baza " + D +
             "new je prošla proveru, ali nije zauzela mesto originalne - obrisana.",
         left.restoreWhole && left.checkBegun && recordsCheck},
        {D + "tmp je drugo ime iste baze - uklonjeno.",
         left.atSecond != 0 && left.atSecond == left.atPath},
        {"povraćena baza je već bila na " + D + "; originalna baza " + D + "tmp obrisana.",
         swapped && left.atSecond == original_},
        {"povraćena baza je već bila na " + D + "; zapis " + R + " obrisan.",
         swapped && left.recordThere},
        {"baze nije bilo na " + D + "; originalna baza vraćena iz " + D + "tmp.",
         left.atPath == 0 && left.atSecond == original_},
        {"baza " + D + " vraćena u rad.", left.record.find("\nugasena 1\n") != std::string::npos},
    };
    const auto found = settled.find(said);
    return found != settled.end() && found->second;
  }

  // The database is at its path, online, with its rows, and nothing of a rebuild is beside it.
  // folderNames: nor the working folder's record and the backup's side file, which a run leaves
  // to the folder's next rebuild.
  void expectNothingLeft(bool folderNames) const {
    for (const auto& entry : std::filesystem::directory_iterator(W_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with("knjig.fdb.rekonstrukcija")) << name;
      EXPECT_NE(name, "knjig.fdbtmp");
      EXPECT_NE(name, "knjig.fdbnew");
      if (folderNames) {
        EXPECT_EQ(name.find(".rekonstrukcija"), std::string::npos) << name;
        EXPECT_NE(name, "backups.fbknew");
      }
    }
    EXPECT_EQ(vt::value(database_, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"), "0");
    EXPECT_EQ(vt::rows(database_, "SELECT ID, NAZIV FROM UZORAK ORDER BY ID"), sampleExpected());
  }

  vt::TempFolder folder_;
  vt::RecordingWindow window_;
  FileSystem fileSystem_ = FileSystem::Ordinary;
  bool mounted_ = false;
  std::string W_;
  std::string database_;
  std::string log_;
  std::string driverOutput_;
  ino_t original_ = 0;  // the database's file before the rebuild
};

// The log of a whole rebuild holds every kind of call the shim watches, none of the
// interpreter's or gbak's, and no more events than there are kill cases.
TEST_F(RebuildKill, KillCasesReachEveryEvent) {
  ASSERT_EQ(rebuildWithShim(0), 0) << driverOutput_;
  const std::vector<Event> all = events(log_);

  std::set<std::string> kinds;
  for (const Event& event : all) kinds.insert(event.kind);
  EXPECT_EQ(kinds, (std::set<std::string>{"fsync", "ftruncate", "link", "open", "pwrite", "rename",
                                          "unlink", "write"}));
  for (const Event& event : all) {
    // The interpreter moves the backup's side file to backups.fbk: not the rebuild's own call.
    EXPECT_NE(event.to, W_ + "/backups.fbk") << event.text;
  }
  EXPECT_LE(static_cast<int>(all.size()), kKillCases)
      << "a rebuild has " << all.size() << " events; raise kKillCases above it";
  expectNothingLeft(true);
}

// Each record is on the disk before the step it announces: a name given to a record is
// flushed in its folder before anything else happens (only the side name it came from may go
// first), a record's content is flushed before it takes any name, and the folder's record,
// written in place, is flushed before anything else happens.
TEST_F(RebuildKill, RecordsAreFlushedBeforeTheNextStep) {
  ASSERT_EQ(rebuildWithShim(0), 0) << driverOutput_;
  const std::vector<Event> all = events(log_);
  ASSERT_FALSE(all.empty());
  const std::string folderRecord = W_ + "/backups.fbk.rekonstrukcija";

  int named = 0, inPlace = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Event& event = all[i];
    SCOPED_TRACE("event " + std::to_string(i + 1) + ": " + event.text);
    if ((event.kind == "rename" || event.kind == "link") && endsWith(event.to, ".rekonstrukcija")) {
      ++named;
      // The side file's content was flushed since it was last written, under the name it had
      // then: a record is written into an unnamed file, which is linked to its side name.
      bool flushed = false;
      std::string name = event.path;
      for (std::size_t j = i; j-- > 0;) {
        if (all[j].kind == "link" && all[j].to == name) {
          name = all[j].path;
          continue;
        }
        if (all[j].path != name) continue;
        if (all[j].kind == "fsync") flushed = true;
        if (all[j].kind == "write" || all[j].kind == "open") break;
      }
      EXPECT_TRUE(flushed) << "the record's content is not on the disk before it takes the name";
      std::size_t next = i + 1;
      if (next < all.size() && all[next].kind == "unlink" && all[next].path == event.path) ++next;
      ASSERT_LT(next, all.size()) << "the log ends before the folder is flushed";
      EXPECT_EQ(all[next].text, "fsync " + folderOf(event.to));
    }
    if ((event.kind == "pwrite" || event.kind == "ftruncate") && event.path == folderRecord) {
      ++inPlace;
      std::size_t next = i + 1;
      while (next < all.size() && (all[next].kind == "pwrite" || all[next].kind == "ftruncate") &&
             all[next].path == folderRecord) {
        ++next;
      }
      ASSERT_LT(next, all.size()) << "the log ends before the folder's record is flushed";
      EXPECT_EQ(all[next].text, "fsync " + folderRecord);
    }
  }
  // The record was made and updated; the folder's record was written.
  EXPECT_GE(named, 2);
  EXPECT_GE(inPlace, 1);
}

// Killed as the restored file is about to get the original's owner and mode, right after its
// check passed: the record says so, and the start says that it had passed.
TEST_F(RebuildKill, CheckThatPassedIsSaidOnceRecorded) {
  ASSERT_EQ(rebuildWithShim(0, {"VELMOR_KILL_AT_OWNER=1"}), 128 + SIGKILL) << driverOutput_;
  const Left left = leftByTheKill();
  ASSERT_TRUE(left.restoreWhole);

  velmor::Upgrade(window_, database_).resolveRebuildLeftovers();
  EXPECT_EQ(window_.lines, (Lines{kLeftover + "povraćena baza " + database_ +
                                      "new je prošla proveru, ali nije zauzela mesto originalne - "
                                      "obrisana.",
                                  kLeftover + "baza " + database_ + " vraćena u rad."}));
  expectNothingLeft(false);
}

// Killed before event N: the next start (a run's look at the database's leftovers) and the
// rebuild after it account for whatever was left, in lines of their own that are true of what
// the kill left, and the rebuild ends with nothing of either rebuild left.
class RebuildKilledAt : public RebuildKill,
                        public ::testing::WithParamInterface<std::tuple<FileSystem, int>> {
 protected:
  void SetUp() override {
    fileSystem_ = std::get<0>(GetParam());
    RebuildKill::SetUp();
  }
};

TEST_P(RebuildKilledAt, IsAccountedForByTheNextStart) {
  const int n = std::get<1>(GetParam());
  const int status = rebuildWithShim(n);
  const std::vector<Event> all = events(log_);
  // The event the kill came before is the log's last line.
  const bool killed = static_cast<int>(all.size()) >= n;
  SCOPED_TRACE(killed ? "killed before: " + all.back().text
                      : "not killed: the rebuild has " + std::to_string(all.size()) + " events");
  if (killed) {
    ASSERT_EQ(status, 128 + SIGKILL) << driverOutput_;
    ASSERT_EQ(static_cast<int>(all.size()), n);
  } else {
    ASSERT_EQ(status, 0) << driverOutput_;
  }
  if (n == kKillCases) {
    ASSERT_FALSE(killed) << "a rebuild has more events than kill cases; raise kKillCases";
  }

  const Left left = leftByTheKill();
  EXPECT_NO_THROW(velmor::Upgrade(window_, database_).resolveRebuildLeftovers());
  for (const std::string& line : window_.lines) {
    EXPECT_TRUE(accounted(line, left)) << "the next start said: " << line;
  }
  // A record left after the swap goes with a line that says the swap had been made.
  if (left.recordThere && left.atPath != original_) {
    EXPECT_TRUE(std::any_of(window_.lines.begin(), window_.lines.end(), [&](const std::string& l) {
      return l.starts_with(kLeftover + "povraćena baza je već bila na " + database_ + ";");
    })) << "nothing said of the record after the swap";
  }
  // What the database's record names is settled before a run goes on.
  expectNothingLeft(false);

  window_.lines.clear();
  EXPECT_EQ(velmor::Upgrade(window_, database_).rebuild("418"),
            velmor::Upgrade::RebuildOutcome::Done);
  for (const std::string& line : window_.lines) {
    if (line.starts_with(kLeftover)) {
      EXPECT_TRUE(accounted(line, left)) << "the rebuild said: " << line;
    }
    EXPECT_FALSE(line.starts_with("Rekonstrukcija nije")) << line;
  }
  ASSERT_FALSE(window_.lines.empty());
  EXPECT_EQ(window_.lines.back(), kDone);
  expectNothingLeft(true);
}

std::string killCaseName(const ::testing::TestParamInfo<std::tuple<FileSystem, int>>& info) {
  const char* const names[] = {"", "NoUnnamedFiles", "Bindfs"};
  return names[static_cast<int>(std::get<0>(info.param))] + std::string("Event") +
         std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryEvent, RebuildKilledAt,
                         ::testing::Combine(::testing::Values(FileSystem::Ordinary,
                                                              FileSystem::NoUnnamed,
                                                              FileSystem::Bindfs),
                                            ::testing::Range(1, kKillCases + 1)),
                         killCaseName);

}  // namespace
