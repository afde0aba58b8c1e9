// What to finish, undo or leave of a rebuild, decided from its record (or its absence) and from
// what the names hold now (the files' identities). No file is touched here: a start, or the
// rebuild undoing itself, carries the decision out and acts on nothing else, so that the
// decision can be read, and tested, on its own.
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

// What a start, or the rebuild undoing itself, finds beside the database.
struct Found {
  const RebuildRecord::Content* record = nullptr;  // none: no record
  bool recordOfAnother = false;  // the record names another database (by its resolved path)
  Names names;
  // The rebuild had shut the database down: a start reads it from the record; the rebuild
  // itself knows whether its shutdown was made.
  bool shutDown = false;
};

enum class Verdict {
  Finish,          // the swap had happened: the restored database stays at the path
  Undo,            // the original is at the path, or gets it back (without a record: only the
                   // safe part, see decide)
  LeaveForPerson,  // neither the original nor the restored file of the record is at the path
  Refuse,          // the record is another database's
};

// Why a rebuild must not start once the decision is carried out.
enum class Refusal {
  None,
  AnotherDatabase,  // the record stays: it is another database's
  LeftForPerson,    // the record and every file stay for a person to compare
  MissingDatabase,  // no database at the path, and its second name stays: no run starts either
  Unexplained,      // files that no record explains bear the rebuild's names
};

struct Decision {
  Verdict verdict = Verdict::Undo;
  Refusal refusal = Refusal::None;
  // Carried out in this order.
  bool nameBack = false;        // the path is empty: the second name gives the database back
  bool removeOriginal = false;  // after the swap: the original, at its second name, goes
  bool removeSecond = false;    // a second name of the database at the path goes
  bool removeRestore = false;   // the restore's side file is the rebuild's and was not swapped in
  bool bringOnline = false;     // the original is at the path, shut down by the rebuild
  // A file that no record explains stays at this name, and is said.
  bool secondUnexplained = false;
  bool restoreUnexplained = false;
  bool recordGoes = false;  // the record goes once everything above is done
};

// With a record: finish what the swap began, or undo what the rebuild made, or, when the path
// holds neither of its files, touch nothing. Without one (and for what the record does not
// explain) nothing is proof of a rebuild: only a second name of the database itself goes, a
// database missing from its path gets its name back from the second name, and every other file
// stays for a person.
Decision decide(const Found& found);

// The working folder's backup side file, found by the rebuild that holds the folder's record:
// the last holder's own (named in its record), or made empty by it before it could name it.
struct BackupSide {
  std::optional<FileId> id;
  long long size = 0;
  bool ownedByThisUser = false;
};
bool backupSideIsLeftover(const FolderRecord::Content& left, const BackupSide& side);

}  // namespace velmor::rebuild_rules
