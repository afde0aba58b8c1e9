// The records a rebuild keeps while it runs, so that whoever finds them after a kill or a power
// cut can finish or undo exactly what was done:
// - beside the database, which of the database's side files the rebuild made (with their
//   identities), the step it reached and whether it shut the database down;
// - in the working folder, whether the rebuild made the folder's backup side file.
// Each is on the disk before the step it announces. The rebuild that writes a record holds a
// lock on it for as long as it runs: a record whose lock can be taken was left by a rebuild that
// no longer runs. A record is trusted only when it is a regular file of this user's (or root's)
// with one name; a link, a folder or anything else is refused.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "env/owned_fd.h"

namespace velmor {

// A file's identity: its device and inode. A name can be given to another file; the identity
// says whether it is still the file that was recorded.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
  std::string text() const;
  static std::optional<FileId> parse(const std::string& text);
};
// Puts the entries of the folder that holds path on the disk, so that a name made, changed or
// removed there survives a power cut. 0, or the system's error.
int flushFolderOf(const std::string& path);

// The identity of the file the name itself stands for (a symbolic link is not followed);
// nothing when there is none.
std::optional<FileId> fileId(const std::string& path);

// The path with its folder resolved (links, "..", a relative folder) and its last name kept:
// every spelling of one file's path gives the same text. The path itself when its folder does
// not resolve.
std::string resolvedPath(const std::string& path);

// The database's record: path + ".rekonstrukcija".
class RebuildRecord {
 public:
  enum class Step { ShutDown, Backup, Restore, Check, Swap };

  struct Content {
    long process = 0;
    std::string database;  // resolved (resolvedPath)
    FileId original;
    Step step = Step::ShutDown;
    bool shutDown = false;           // the rebuild shut the database down (or was about to)
    bool restoreStarted = false;     // gbak was restoring into the restore's side file
    std::optional<FileId> restored;  // the restore's side file once gbak made it
    bool checkPassed = false;        // the restored file held everything the original holds
  };

  static std::string pathFor(const std::string& database);

  // Makes a new record, locked, on the disk. Nothing when a record is there already.
  static std::optional<RebuildRecord> create(const std::string& path, const Content& content);

  enum class Found { None, Running, Left, Unreadable, Untrusted };
  struct Lookup;
  // Looks for a record at path. Running: its rebuild still runs. Left: a rebuild that no
  // longer runs left it. Unreadable: no rebuild runs, and the record says nothing that can be
  // trusted. Untrusted: what lies at path is no record of ours. A stop ends the look.
  static Lookup open(const std::string& path);

  const Content& content() const { return content_; }
  // Writes the changed content and puts it on the disk before returning.
  void update(const Content& content);
  // The rebuild's work is finished or undone: the record goes.
  void remove();
  const std::string& path() const { return path_; }

 private:
  RebuildRecord(std::string path, OwnedFd fd, Content content);

  std::string path_;
  OwnedFd fd_;
  Content content_;
};

struct RebuildRecord::Lookup {
  Found found = Found::None;
  std::optional<RebuildRecord> left;  // Left: locked by this process until it goes
  long runningProcess = 0;            // Running: the holder's process; 0 when not known
  std::string why;                    // Untrusted: what the file is instead
  // Side files of records that a killed writer left (path.<process>): removed. database: the
  // one the record names; nothing when the file was empty (killed before its first write).
  struct RemovedSide {
    std::string path;
    std::optional<std::string> database;
  };
  std::vector<RemovedSide> removedSideFiles;
  // What bears such a name and is no record of ours: left, with what it is instead.
  struct KeptSide {
    std::string path;
    std::string why;
  };
  std::vector<KeptSide> keptSideFiles;
  // Such names whose number no process can have: left.
  std::vector<std::string> sideNamesOfNoProcess;
};

// The working folder's record: folder + "/backups.fbk.rekonstrukcija". Held, it makes the
// folder's shared names (the batch file's, the backup's and the backup's side file's) this
// rebuild's alone: one rebuild per working folder at a time.
class FolderRecord {
 public:
  struct Content {
    long process = 0;
    bool backupPlanned = false;    // the backup's side file is about to be made
    std::optional<FileId> backup;  // the backup's side file, made by the rebuild
  };

  static std::string pathIn(const std::string& folder);

  enum class Found { Taken, Running, Untrusted };
  struct Lookup;
  // Takes the folder's record, making it when missing, and writes this process's number in it
  // at once. A stop ends the attempt.
  static Lookup take(const std::string& folder);

  const std::string& path() const { return path_; }
  // Writes the content in place and puts it on the disk before returning.
  void update(const Content& content);
  // The folder's names are free again: the record goes.
  void release();

 private:
  FolderRecord(std::string path, OwnedFd fd);

  std::string path_;
  OwnedFd fd_;
};

struct FolderRecord::Lookup {
  Found found = Found::Taken;
  std::optional<FolderRecord> record;  // Taken: held by this process until released
  Content left;                        // Taken: what the last holder wrote (empty when new)
  long runningProcess = 0;             // Running: the holder's process; 0 when not known
  std::string why;                     // Untrusted
};

}  // namespace velmor
