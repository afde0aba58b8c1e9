// What a rebuild's record (or its absence) and the files' identities decide: finish, undo, leave
// or refuse, and each step a start or the rebuild's own undoing carries out. No file and no
// database: the states are written down as identities.
#include "app/rebuild_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace {

namespace rules = velmor::rebuild_rules;
using velmor::FileId;
using velmor::FolderRecord;
using velmor::RebuildRecord;

const FileId kOriginal{1, 10};
const FileId kRestored{1, 20};
const FileId kOther{1, 30};
const std::optional<FileId> kNone;

// A decision as one line: the verdict, why a rebuild must not start after it, and what is
// carried out, in its order.
std::string said(const rules::Decision& d) {
  static const char* const kVerdicts[] = {"finish", "undo", "leave", "refuse"};
  static const char* const kRefusals[] = {"", " (another database)", " (left for a person)",
                                          " (missing database)", " (unexplained)"};
  std::string text =
      std::string(kVerdicts[static_cast<int>(d.verdict)]) + kRefusals[static_cast<int>(d.refusal)];
  std::string steps;
  auto step = [&](bool done, const char* name) {
    if (done) steps += (steps.empty() ? ": " : ", ") + std::string(name);
  };
  step(d.nameBack, "name back");
  step(d.removeOriginal, "remove original");
  step(d.removeSecond, "remove second");
  step(d.removeRestore, "remove restore");
  step(d.bringOnline, "online");
  step(d.secondUnexplained, "second stays");
  step(d.restoreUnexplained, "restore stays");
  step(d.recordGoes, "record goes");
  return text + steps;
}

struct Case {
  const char* name;
  bool restoredRecorded;  // the record names the restored file's identity
  bool restoreStarted;
  bool shutDown;
  bool another;  // the record names another database
  rules::Names names;
  const char* decided;
};

// Columns: name, restored file recorded, restore started, shut down, another database, names
// (path, second, restore); what is decided.
// clang-format off
const Case kCases[] = {
    // Cut off before the restore: the original is at the path, shut down by the rebuild.
    {"before the restore", false, false, true, false, {kOriginal, kNone, kNone}, "undo: online, record goes"},
    // A side file with the restore's name that the record does not prove the rebuild's.
    {"a stranger's file at the restore's name", false, false, true, false, {kOriginal, kNone, kOther}, "undo (unexplained): online, restore stays, record goes"},
    // gbak had begun to restore, its file not yet recorded.
    {"during the restore", false, true, true, false, {kOriginal, kNone, kOther}, "undo: remove restore, online, record goes"},
    {"the restored file recorded", true, true, true, false, {kOriginal, kNone, kRestored}, "undo: remove restore, online, record goes"},
    // Recorded, but the name now holds another file: not the rebuild's to delete.
    {"another file took the restore's name", true, true, true, false, {kOriginal, kNone, kOther}, "undo (unexplained): online, restore stays, record goes"},
    {"the second name made", true, true, true, false, {kOriginal, kOriginal, kRestored}, "undo: remove second, remove restore, online, record goes"},
    // The path is empty (an old rename-aside) and the original has its second name only.
    {"the path empty, the original at the second name", true, true, true, false, {kNone, kOriginal, kRestored}, "undo: name back, remove restore, online, record goes"},
    {"swapped, the second name still there", true, true, true, false, {kRestored, kOriginal, kNone}, "finish: remove original, record goes"},
    {"swapped, all done but the record", true, true, true, false, {kRestored, kNone, kNone}, "finish: record goes"},
    // The second name holds another file after the swap: it is not the original; it stays.
    {"swapped, a stranger at the second name", true, true, true, false, {kRestored, kOther, kNone}, "finish (unexplained): second stays, record goes"},
    {"swapped, a second name of the restored database", true, true, true, false, {kRestored, kRestored, kNone}, "finish: remove second, record goes"},
    {"neither file at the path", true, true, true, false, {kOther, kOriginal, kRestored}, "leave (left for a person)"},
    {"nothing at the path, nothing at the second name", true, true, true, false, {kNone, kNone, kRestored}, "leave (left for a person)"},
    // Another file at the second name could be the database: no run either.
    {"nothing at the path, a stranger at the second name", true, true, true, false, {kNone, kOther, kRestored}, "leave (missing database)"},
    // The shutdown had not been made (the record is written before it): nothing to end.
    {"not shut down", false, false, false, false, {kOriginal, kNone, kNone}, "undo: record goes"},
    {"the record of another database", true, true, true, true, {kOriginal, kOriginal, kRestored}, "refuse (another database)"},
};
// clang-format on

class WithRecord : public ::testing::TestWithParam<Case> {};

TEST_P(WithRecord, Decides) {
  const Case& c = GetParam();
  RebuildRecord::Content record;
  record.original = kOriginal;
  if (c.restoredRecorded) record.restored = kRestored;
  record.restoreStarted = c.restoreStarted;
  record.shutDown = c.shutDown;

  const rules::Decision decision = rules::decide({&record, c.another, c.names, c.shutDown});
  EXPECT_EQ(said(decision), c.decided);
  EXPECT_EQ(rules::swapped(record, c.names.path), decision.verdict == rules::Verdict::Finish);
}

INSTANTIATE_TEST_SUITE_P(States, WithRecord, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// Without a record only a second name of the database itself goes, and an empty path gets its
// name back; every other file stays for a person, and no rebuild starts until it is gone.
TEST(WithoutRecord, OnlyTheSafeActions) {
  struct Row {
    const char* name;
    rules::Names names;
    const char* decided;
  };
  const Row rows[] = {
      {"nothing left", {kOriginal, kNone, kNone}, "undo"},
      {"a second name of the database", {kOriginal, kOriginal, kNone}, "undo: remove second"},
      {"the database renamed aside", {kNone, kOriginal, kNone}, "undo: name back"},
      {"another file beside the database",
       {kOriginal, kOther, kNone},
       "undo (unexplained): second stays"},
      {"a file at the restore's name",
       {kOriginal, kNone, kOther},
       "undo (unexplained): restore stays"},
      {"renamed aside, a file at the restore's name",
       {kNone, kOriginal, kOther},
       "undo (unexplained): name back, restore stays"},
      {"no database at all", {kNone, kNone, kNone}, "undo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Whatever the shutdown, nothing without a record is brought online.
    for (bool shutDown : {false, true}) {
      EXPECT_EQ(said(rules::decide({nullptr, false, row.names, shutDown})), row.decided);
    }
  }
}

// The working folder's backup side file is removed only when the folder's record proves it the
// last rebuild's: by its identity, or made empty by this user before it could be named.
TEST(BackupSide, IsALeftoverOnlyWithProof) {
  struct Row {
    const char* name;
    FolderRecord::Content left;
    rules::BackupSide side;
    bool leftover;
  };
  FolderRecord::Content named;
  named.backup = kOther;
  FolderRecord::Content planned;
  planned.backupPlanned = true;
  const Row rows[] = {
      {"none there", named, {kNone, 0, true}, false},
      {"the recorded file", named, {kOther, 5000, true}, true},
      {"another file", named, {kOriginal, 5000, true}, false},
      {"no record of it", {}, {kOther, 0, true}, false},
      {"planned, empty, this user's", planned, {kOther, 0, true}, true},
      {"planned, but it holds data", planned, {kOther, 12, true}, false},
      {"planned, empty, another user's", planned, {kOther, 0, false}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(rules::backupSideIsLeftover(row.left, row.side), row.leftover);
  }
}

}  // namespace
