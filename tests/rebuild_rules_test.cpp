// What a rebuild's record and the files' identities decide: finish, undo or leave. No file and
// no database: the states are written down as identities.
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

struct Case {
  const char* name;
  bool restoredRecorded;  // the record names the restored file's identity
  bool restoreStarted;
  bool shutDown;
  rules::Names names;
  // Expected.
  bool swapped;
  bool nameBack, removeSecond, removeRestore, bringOnline, leaveForPerson;
};

// Columns: name, restored file recorded, restore started, shut down, names (path, second, restore);
// expected: swapped, name back, remove second, remove restore, bring online, leave for a person.
// clang-format off
const Case kCases[] = {
    // Cut off before the restore: the original is at the path, shut down by the rebuild.
    {"before the restore", false, false, true, {kOriginal, kNone, kNone}, false, false, false, false, true, false},
    // A side file with the restore's name that the record does not prove the rebuild's.
    {"a stranger's file at the restore's name", false, false, true, {kOriginal, kNone, kOther}, false, false, false, false, true, false},
    // gbak had begun to restore, its file not yet recorded.
    {"during the restore", false, true, true, {kOriginal, kNone, kOther}, false, false, false, true, true, false},
    {"the restored file recorded", true, true, true, {kOriginal, kNone, kRestored}, false, false, false, true, true, false},
    // Recorded, but the name now holds another file: not the rebuild's to delete.
    {"another file took the restore's name", true, true, true, {kOriginal, kNone, kOther}, false, false, false, false, true, false},
    {"the second name made", true, true, true, {kOriginal, kOriginal, kRestored}, false, false, true, true, true, false},
    // The path is empty (an old rename-aside) and the original has its second name only.
    {"the path empty, the original at the second name", true, true, true, {kNone, kOriginal, kRestored}, false, true, false, true, true, false},
    {"swapped, the second name still there", true, true, true, {kRestored, kOriginal, kNone}, true, false, true, false, false, false},
    {"swapped, all done but the record", true, true, true, {kRestored, kNone, kNone}, true, false, false, false, false, false},
    // The second name holds another file after the swap: it is not the original; it stays.
    {"swapped, a stranger at the second name", true, true, true, {kRestored, kOther, kNone}, true, false, false, false, false, false},
    {"neither file at the path", true, true, true, {kOther, kOriginal, kRestored}, false, false, false, false, false, true},
    {"nothing at the path, nothing at the second name", true, true, true, {kNone, kNone, kRestored}, false, false, false, false, false, true},
    // The shutdown had not been made (the record is written before it): nothing to end.
    {"not shut down", false, false, false, {kOriginal, kNone, kNone}, false, false, false, false, false, false},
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

  EXPECT_EQ(rules::swapped(record, c.names.path), c.swapped);
  const rules::Actions actions = rules::withRecord(record, c.names, c.shutDown);
  EXPECT_EQ(actions.finished, c.swapped);
  EXPECT_EQ(actions.nameBack, c.nameBack);
  EXPECT_EQ(actions.removeSecond, c.removeSecond);
  EXPECT_EQ(actions.removeRestore, c.removeRestore);
  EXPECT_EQ(actions.bringOnline, c.bringOnline);
  EXPECT_EQ(actions.leaveForPerson, c.leaveForPerson);
  EXPECT_EQ(actions.settled(), !c.leaveForPerson);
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
// name back; every other file stays for a person.
TEST(WithoutRecord, OnlyTheSafeActions) {
  struct Row {
    const char* name;
    rules::Names names;
    bool nameBack, removeSecond, leaveForPerson;
  };
  const Row rows[] = {
      {"nothing left", {kOriginal, kNone, kNone}, false, false, false},
      {"a second name of the database", {kOriginal, kOriginal, kNone}, false, true, false},
      {"the database renamed aside", {kNone, kOriginal, kNone}, true, false, false},
      {"another file beside the database", {kOriginal, kOther, kNone}, false, false, true},
      {"a file at the restore's name", {kOriginal, kNone, kOther}, false, false, true},
      {"renamed aside, a file at the restore's name",
       {kNone, kOriginal, kOther},
       true,
       false,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const rules::Actions actions = rules::withoutRecord(row.names);
    EXPECT_EQ(actions.nameBack, row.nameBack);
    EXPECT_EQ(actions.removeSecond, row.removeSecond);
    EXPECT_FALSE(actions.removeRestore);
    EXPECT_FALSE(actions.bringOnline);
    EXPECT_EQ(actions.leaveForPerson, row.leaveForPerson);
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
