#include "app/rebuild_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

#include "db/fb.h"
#include "env/group.h"
#include "env/support.h"

namespace velmor {

namespace {

const char* const kHeader = "Velmor rekonstrukcija";
const char* const kFolderHeader = "Velmor rekonstrukcija iz foldera";
// A record that keeps changing under the look is given up after this many looks.
constexpr int kLooks = 50;

const char* stepName(RebuildRecord::Step step) {
  switch (step) {
    case RebuildRecord::Step::ShutDown:
      return "gasenje";
    case RebuildRecord::Step::Backup:
      return "kopija";
    case RebuildRecord::Step::Restore:
      return "povracaj";
    case RebuildRecord::Step::Check:
      return "provera";
    case RebuildRecord::Step::Swap:
      return "zamena";
  }
  return "";
}

std::optional<RebuildRecord::Step> stepNamed(const std::string& name) {
  for (auto step :
       {RebuildRecord::Step::ShutDown, RebuildRecord::Step::Backup, RebuildRecord::Step::Restore,
        RebuildRecord::Step::Check, RebuildRecord::Step::Swap}) {
    if (name == stepName(step)) return step;
  }
  return std::nullopt;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw env::IoError("Zapis rekonstrukcije " + db::escapeControlCharacters(path) +
                     " ne može da se " + what + ": " + std::strerror(error));
}

void flushFolder(const std::string& path) {
  if (const int error = flushFolderOf(path); error != 0) fail("upiše", path, error);
}

constexpr long kFuseMagic = 0x65735546;  // FUSE_SUPER_MAGIC

// A file system in user space (bindfs, ntfs-3g) reports a file's names as it last saw them for
// about a second after a name was given or removed, also a name given by a process that has
// ended since: more names than expected are looked at again there, for up to 3 s.
nlink_t settledLinks(int fd, const struct stat& info, nlink_t links) {
  struct statfs system {};
  if (info.st_nlink <= links || ::fstatfs(fd, &system) != 0 || system.f_type != kFuseMagic) {
    return info.st_nlink;
  }
  struct stat now = info;
  for (int look = 0; look < 60 && now.st_nlink > links; ++look) {
    db::throwIfStopRequested();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::fstat(fd, &now) != 0) break;
  }
  return now.st_nlink;
}

// Why the open file is no record of ours; empty when it may be one. links: the names it may
// have.
std::string untrusted(int fd, const struct stat& info, nlink_t links) {
  if (S_ISDIR(info.st_mode)) return "folder";
  if (!S_ISREG(info.st_mode)) return "nije obična datoteka";
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    return "pripada drugom korisniku (uid " + std::to_string(info.st_uid) + ")";
  }
  if (info.st_nlink != links && settledLinks(fd, info, links) != links) {
    return "ima više imena (tvrde veze)";
  }
  return {};
}

// Opens a record without following a link and without waiting on a pipe or a device; fd < 0
// with why set when what lies there is no record of ours, with errno when the open failed.
int openRecord(const std::string& path, int flags, std::string& why, nlink_t links = 1) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP) why = "simbolička veza";
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  try {
    why = untrusted(fd, info, links);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (!why.empty()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The record's path still names the file that fd holds open (it may have been replaced or
// removed between the open and the lock).
bool stillNamed(int fd, const std::string& path) {
  struct stat held {};
  if (::fstat(fd, &held) != 0) return false;
  return fileId(path) == FileId{held.st_dev, held.st_ino};
}

std::string readAll(int fd, const std::string& path) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("pročita", path, errno);
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 65536) break;  // no record of ours is that long
  }
  return text;
}

void pauseBeforeNextLook() {
  db::throwIfStopRequested();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  db::throwIfStopRequested();
}

std::string render(const RebuildRecord::Content& content) {
  std::string text = std::string(kHeader) + "\n";
  text += "proces " + std::to_string(content.process) + "\n";
  text += "baza " + content.database + "\n";
  text += "original " + content.original.text() + "\n";
  text += std::string("korak ") + stepName(content.step) + "\n";
  text += std::string("ugasena ") + (content.shutDown ? "1" : "0") + "\n";
  text += std::string("povracaj ") + (content.restoreStarted ? "1" : "0") + "\n";
  if (content.restored) text += "povracena " + content.restored->text() + "\n";
  // Only once it passed: a record without the line reads as before.
  if (content.checkPassed) text += "proverena 1\n";
  return text;
}

// key value lines after the header; false when the text does not begin with it.
template <typename Take>
bool parseLines(const std::string& text, const char* header, Take take) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != header) return false;
  while (std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    if (!take(line.substr(0, blank), line.substr(blank + 1))) return false;
  }
  return true;
}

std::optional<RebuildRecord::Content> parse(const std::string& text) {
  RebuildRecord::Content content;
  bool hasOriginal = false, hasStep = false;
  const bool read =
      parseLines(text, kHeader, [&](const std::string& key, const std::string& value) {
        if (key == "proces") {
          content.process = std::atol(value.c_str());
        } else if (key == "baza") {
          content.database = value;
        } else if (key == "original") {
          auto id = FileId::parse(value);
          if (!id) return false;
          content.original = *id;
          hasOriginal = true;
        } else if (key == "korak") {
          auto step = stepNamed(value);
          if (!step) return false;
          content.step = *step;
          hasStep = true;
        } else if (key == "ugasena") {
          content.shutDown = value == "1";
        } else if (key == "povracaj") {
          content.restoreStarted = value == "1";
        } else if (key == "povracena") {
          content.restored = FileId::parse(value);
          if (!content.restored) return false;
        } else if (key == "proverena") {
          content.checkPassed = value == "1";
        }
        return true;
      });
  if (!read || !hasOriginal || !hasStep || content.database.empty()) return std::nullopt;
  return content;
}

std::string render(const FolderRecord::Content& content) {
  std::string text = std::string(kFolderHeader) + "\n";
  text += "proces " + std::to_string(content.process) + "\n";
  if (content.backupPlanned) text += "rezervna planirana\n";
  if (content.backup) text += "rezervna " + content.backup->text() + "\n";
  return text;
}

FolderRecord::Content parseFolder(const std::string& text) {
  FolderRecord::Content content;
  parseLines(text, kFolderHeader, [&](const std::string& key, const std::string& value) {
    if (key == "proces") {
      content.process = std::atol(value.c_str());
    } else if (key == "rezervna" && value == "planirana") {
      content.backupPlanned = true;
    } else if (key == "rezervna") {
      content.backup = FileId::parse(value);
    }
    return true;
  });
  return content;
}

std::string sideName(const std::string& path) { return path + "." + std::to_string(::getpid()); }

// Writes text into a new file, locked and on the disk, that takes the side name beside path
// only once all of it is there: a kill or a power cut never leaves a part of a record under a
// name. Returns its descriptor.
int writeLockedFile(const std::string& path, const std::string& text) {
  const std::string side = sideName(path);
  bool named = false;
  int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: the side name comes first, empty.
    fd = ::open(side.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    named = true;
  }
  if (fd < 0) fail("upiše", path, errno);
  int error = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  for (std::size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0 && !named) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, side.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = errno;
    }
  }
  if (error != 0) {
    ::close(fd);
    if (named) ::unlink(side.c_str());
    fail("upiše", path, error);
  }
  return fd;
}

bool processGone(long process) { return process <= 0 || group::ended(static_cast<pid_t>(process)); }

// The process a locked record names, when it runs; 0 while that is not known: its holder locks
// a record a moment before it writes its number there, and a Velmor that settles a record
// left by an ended rebuild holds it under that rebuild's number.
long holderOf(long process) { return processGone(process) ? 0 : process; }

// The side files (path.<process>) that writers killed between writing one and giving it the
// record's name left behind: unlocked, and of a process that no longer runs (or of this one,
// which writes none while it looks). A side file never held more than a step that had not
// begun: it goes when it is a record of ours, read as the record itself is read, or empty (a
// file system without unnamed files names it before the first write); anything else at such a
// name is left, and said. A number no process can have is said and left.
void settleDeadSideFiles(const std::string& path, RebuildRecord::Lookup& lookup) {
  const std::string prefix = nameOf(path) + ".";
  DIR* folder = ::opendir(folderOf(path).c_str());
  if (folder == nullptr) return;
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (digits.size() > 9) {
      lookup.sideNamesOfNoProcess.push_back(path + "." + digits);
      continue;
    }
    candidates.push_back(digits);
  }
  ::closedir(folder);
  for (const std::string& digits : candidates) {
    const long process = std::atol(digits.c_str());
    if (process != ::getpid() && !processGone(process)) continue;
    const std::string side = path + "." + digits;
    // A writer killed between giving its side file the record's name and removing the side
    // name left one file with both names: the side name goes, the record stays.
    const bool recordsName = fileId(side) && fileId(side) == fileId(path);
    std::string why;
    OwnedFd fd(openRecord(side, O_RDONLY, why, recordsName ? 2 : 1));
    if (fd.get() < 0) {
      if (!why.empty()) lookup.keptSideFiles.push_back({side, why});
      continue;
    }
    // Locked: its writer runs after all. Renamed or removed meanwhile: not there any more.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || !stillNamed(fd.get(), side) ||
        (recordsName && !stillNamed(fd.get(), path))) {
      continue;
    }
    std::string text;
    try {
      text = readAll(fd.get(), side);
    } catch (const env::IoError&) {
      lookup.keptSideFiles.push_back({side, "ne može da se pročita"});
      continue;
    }
    const std::optional<RebuildRecord::Content> content = parse(text);
    if (!content && !(text.empty() && !recordsName)) {
      lookup.keptSideFiles.push_back({side, "sadržaj nije zapis rekonstrukcije"});
    } else if (::unlink(side.c_str()) == 0) {
      lookup.removedSideFiles.push_back(
          {side, content ? std::optional<std::string>(content->database) : std::nullopt});
    }
  }
  if (!lookup.removedSideFiles.empty()) flushFolder(path);
}

}  // namespace

int flushFolderOf(const std::string& path) {
  const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

std::string FileId::text() const { return std::to_string(device) + ":" + std::to_string(inode); }

std::optional<FileId> FileId::parse(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  try {
    return FileId{static_cast<dev_t>(std::stoull(text.substr(0, colon))),
                  static_cast<ino_t>(std::stoull(text.substr(colon + 1)))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<FileId> fileId(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::string resolvedPath(const std::string& path) {
  char folder[PATH_MAX];
  if (::realpath(folderOf(path).c_str(), folder) == nullptr) return path;
  const std::string resolved = folder;
  return (resolved == "/" ? resolved : resolved + "/") + nameOf(path);
}

std::string RebuildRecord::pathFor(const std::string& database) {
  return database + ".rekonstrukcija";
}

RebuildRecord::RebuildRecord(std::string path, OwnedFd fd, Content content)
    : path_(std::move(path)), fd_(std::move(fd)), content_(std::move(content)) {}

std::optional<RebuildRecord> RebuildRecord::create(const std::string& path,
                                                   const Content& content) {
  OwnedFd fd(writeLockedFile(path, render(content)));
  const std::string side = sideName(path);
  // A link never replaces a name: of two rebuilds, one makes the record.
  const int error = ::link(side.c_str(), path.c_str()) == 0 ? 0 : errno;
  ::unlink(side.c_str());
  if (error == EEXIST) return std::nullopt;
  if (error != 0) fail("upiše", path, error);
  RebuildRecord record(path, std::move(fd), content);
  flushFolder(path);
  return record;
}

RebuildRecord::Lookup RebuildRecord::open(const std::string& path) {
  Lookup lookup;
  // A record with a second name (its writer was killed between the link and the side name's
  // removal) has it no more after this.
  settleDeadSideFiles(path, lookup);
  for (int look = 0;; ++look) {
    db::throwIfStopRequested();
    std::string why;
    OwnedFd fd(openRecord(path, O_RDONLY, why));
    if (fd.get() < 0) {
      if (!why.empty()) {
        lookup.found = Found::Untrusted;
        lookup.why = why;
        return lookup;
      }
      if (errno == ENOENT) {
        lookup.found = Found::None;
        return lookup;
      }
      fail("pročita", path, errno);
    }
    const std::optional<Content> content = parse(readAll(fd.get(), path));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      const long holder = holderOf(content ? content->process : 0);
      if (holder == 0 && look + 1 < kLooks) {
        pauseBeforeNextLook();
        continue;
      }
      lookup.found = Found::Running;
      lookup.runningProcess = holder;
      return lookup;
    }
    if (!stillNamed(fd.get(), path)) {
      if (look + 1 >= kLooks) fail("pročita", path, EAGAIN);
      pauseBeforeNextLook();
      continue;
    }
    if (!content) {
      lookup.found = Found::Unreadable;
      return lookup;
    }
    lookup.found = Found::Left;
    lookup.left.emplace(RebuildRecord(path, std::move(fd), *content));
    return lookup;
  }
}

void RebuildRecord::update(const Content& content) {
  // A new file takes the name in one rename: a power cut leaves the old record or the new one,
  // never a part of one. The new file is locked before it takes the name.
  OwnedFd fd(writeLockedFile(path_, render(content)));
  const std::string side = sideName(path_);
  if (::rename(side.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(side.c_str());
    fail("upiše", path_, error);
  }
  fd_ = std::move(fd);
  content_ = content;
  flushFolder(path_);
}

void RebuildRecord::remove() {
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) fail("obriše", path_, errno);
  flushFolder(path_);
  fd_.reset();
}

std::string FolderRecord::pathIn(const std::string& folder) {
  return (folder == "/" ? folder : folder + "/") + "backups.fbk.rekonstrukcija";
}

FolderRecord::FolderRecord(std::string path, OwnedFd fd)
    : path_(std::move(path)), fd_(std::move(fd)) {}

FolderRecord::Lookup FolderRecord::take(const std::string& folder) {
  const std::string path = pathIn(folder);
  Lookup lookup;
  for (int look = 0;; ++look) {
    db::throwIfStopRequested();
    std::string why;
    const bool existed = fileId(path).has_value();
    OwnedFd fd(openRecord(path, O_RDWR | O_CREAT, why));
    if (fd.get() < 0) {
      if (why.empty()) fail("otvori", path, errno);
      lookup.found = Found::Untrusted;
      lookup.why = why;
      return lookup;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      // Read once the lock was refused: by then its holder may have written its number.
      const long holder = holderOf(parseFolder(readAll(fd.get(), path)).process);
      if (holder == 0 && look + 1 < kLooks) {
        pauseBeforeNextLook();
        continue;
      }
      lookup.found = Found::Running;
      lookup.runningProcess = holder;
      return lookup;
    }
    // The last holder may have removed it between our open and our lock.
    if (!stillNamed(fd.get(), path)) {
      if (look + 1 >= kLooks) fail("otvori", path, EAGAIN);
      pauseBeforeNextLook();
      continue;
    }
    lookup.found = Found::Taken;
    lookup.left = parseFolder(readAll(fd.get(), path));
    lookup.record.emplace(FolderRecord(path, std::move(fd)));
    // This holder's number at once, so that a rebuild refused meanwhile can name it; what the
    // last holder left of the backup's side file stays until it is settled.
    Content held = lookup.left;
    held.process = ::getpid();
    lookup.record->update(held);
    if (!existed) flushFolder(path);
    return lookup;
  }
}

void FolderRecord::update(const Content& content) {
  // Short enough to be written in one piece; a torn record would only leave the backup's side
  // file for a person, never remove another's.
  const std::string text = render(content);
  int error = 0;
  for (std::size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t n =
        ::pwrite(fd_.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::ftruncate(fd_.get(), static_cast<off_t>(text.size())) != 0) error = errno;
  if (error == 0 && ::fsync(fd_.get()) != 0) error = errno;
  if (error != 0) fail("upiše", path_, error);
}

void FolderRecord::release() {
  if (fd_.get() < 0) return;
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) fail("obriše", path_, errno);
  flushFolder(path_);
  fd_.reset();
}

}  // namespace velmor
