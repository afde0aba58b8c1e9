// The record that a rebuild keeps beside the database while it runs: which files it made and
// their identities, the step it reached, whether it shut the database down. It is on the disk
// before each step, so that whoever finds it after a kill or a power cut can finish or undo
// exactly what was done. The rebuild that writes it holds a lock on it for as long as it runs:
// a record whose lock can be taken was left by a rebuild that no longer runs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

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

class RebuildRecord {
 public:
  enum class Step { ShutDown, Backup, Restore, Check, Swap };

  struct Content {
    long process = 0;
    std::string database;
    FileId original;
    Step step = Step::ShutDown;
    bool shutDown = false;           // the rebuild shut the database down (or was about to)
    std::optional<FileId> backup;    // the backup's side file, made by the rebuild
    bool restoreStarted = false;     // gbak was restoring into the restore's side file
    std::optional<FileId> restored;  // the restore's side file once gbak made it
  };

  // The record of the database at path: path + ".rekonstrukcija".
  static std::string pathFor(const std::string& database);

  // Makes a new record, locked, on the disk. Nothing when a record is there already.
  static std::optional<RebuildRecord> create(const std::string& path, const Content& content);

  enum class Found { None, Running, Left, Unreadable };
  // Looks for a record at path. Left: a rebuild that no longer runs left it; the record is then
  // locked by left until it goes (or is removed). Running: its rebuild still runs; the process
  // is in runningProcess. Unreadable: no rebuild runs, and the record says nothing that can be
  // trusted.
  static Found open(const std::string& path, std::optional<RebuildRecord>& left,
                    long& runningProcess);

  RebuildRecord(RebuildRecord&& other) noexcept;
  RebuildRecord& operator=(RebuildRecord&& other) noexcept;
  RebuildRecord(const RebuildRecord&) = delete;
  ~RebuildRecord();

  const Content& content() const { return content_; }
  // Writes the changed content and puts it on the disk before returning.
  void update(const Content& content);
  // The rebuild's work is finished or undone: the record goes.
  void remove();
  const std::string& path() const { return path_; }

 private:
  RebuildRecord(std::string path, int fd, Content content);
  void write();

  std::string path_;
  int fd_ = -1;
  Content content_;
};

}  // namespace velmor
