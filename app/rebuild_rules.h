// What to finish, undo or leave of a rebuild, decided from its record and from what the names
// hold now (the files' identities). No file is touched here: the rebuild carries the decision
// out, so that the decision can be read, and tested, on its own.
#pragma once

#include <optional>

#include "app/rebuild_record.h"

namespace velmor::rebuild_rules {

// What the database's names hold now.
struct Names {
  std::optional<FileId> path;     // the database's path
  std::optional<FileId> second;   // path + "tmp", the original's second name during the swap
  std::optional<FileId> restore;  // path + "new", the restore's side file
};

// The one answer to "did the swap happen": the restored file that the record names is at the
// path. From then on the restored database is the database.
bool swapped(const RebuildRecord::Content& record, const std::optional<FileId>& atPath);

struct Actions {
  bool nameBack = false;       // the path is empty and the second name is the original's
  bool removeSecond = false;   // the second name is the original's and no longer needed
  bool removeRestore = false;  // the restore's side file is the rebuild's and was not swapped in
  bool bringOnline = false;    // the original is at the path and the rebuild had shut it down
  // Neither the original nor the restored file of the record is at the path: nothing is
  // touched, and a person compares the files.
  bool leaveForPerson = false;
  bool finished = false;  // the swap had happened: what is left is only the second name
  // Nothing of the rebuild is left once the actions are done: the record may go.
  bool settled() const { return !leaveForPerson; }
};

// With the rebuild's record. shutDown: whether the rebuild shut the database down (a later start
// reads it from the record; the rebuild itself knows whether its shutdown was made).
Actions withRecord(const RebuildRecord::Content& record, const Names& names, bool shutDown);

// Without a record nothing is proof of a rebuild: only a second name of the database itself goes,
// and a database missing from its path gets its name back from the second name. Everything else
// stays for a person (leaveForPerson when any name but the database's own holds a file after
// that).
Actions withoutRecord(const Names& names);

// The working folder's backup side file, found by the rebuild that holds the folder's record:
// the last holder's own (named in its record), or made empty by it before it could name it.
struct BackupSide {
  std::optional<FileId> id;
  long long size = 0;
  bool ownedByThisUser = false;
};
bool backupSideIsLeftover(const FolderRecord::Content& left, const BackupSide& side);

}  // namespace velmor::rebuild_rules
