#include "app/rebuild_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "env/support.h"

namespace velmor {

namespace {

const char* const kHeader = "Velmor rekonstrukcija";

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

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw env::IoError("Zapis rekonstrukcije " + path + " ne može da se " + what + ": " +
                     std::strerror(error));
}

void flushFolder(const std::string& path) {
  if (const int error = flushFolderOf(path); error != 0) fail("upiše", path, error);
}

std::string render(const RebuildRecord::Content& content) {
  std::string text = std::string(kHeader) + "\n";
  text += "proces " + std::to_string(content.process) + "\n";
  text += "baza " + content.database + "\n";
  text += "original " + content.original.text() + "\n";
  text += std::string("korak ") + stepName(content.step) + "\n";
  text += std::string("ugasena ") + (content.shutDown ? "1" : "0") + "\n";
  if (content.backup) text += "rezervna " + content.backup->text() + "\n";
  text += std::string("povracaj ") + (content.restoreStarted ? "1" : "0") + "\n";
  if (content.restored) text += "povracena " + content.restored->text() + "\n";
  return text;
}

std::optional<RebuildRecord::Content> parse(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) return std::nullopt;
  RebuildRecord::Content content;
  bool hasOriginal = false, hasStep = false;
  while (std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, blank);
    const std::string value = line.substr(blank + 1);
    if (key == "proces") {
      content.process = std::atol(value.c_str());
    } else if (key == "baza") {
      content.database = value;
    } else if (key == "original") {
      auto id = FileId::parse(value);
      if (!id) return std::nullopt;
      content.original = *id;
      hasOriginal = true;
    } else if (key == "korak") {
      auto step = stepNamed(value);
      if (!step) return std::nullopt;
      content.step = *step;
      hasStep = true;
    } else if (key == "ugasena") {
      content.shutDown = value == "1";
    } else if (key == "rezervna") {
      content.backup = FileId::parse(value);
      if (!content.backup) return std::nullopt;
    } else if (key == "povracaj") {
      content.restoreStarted = value == "1";
    } else if (key == "povracena") {
      content.restored = FileId::parse(value);
      if (!content.restored) return std::nullopt;
    }
  }
  if (!hasOriginal || !hasStep || content.database.empty()) return std::nullopt;
  return content;
}

// Writes text into a new file beside path, locked and on the disk; returns its descriptor.
int writeLockedFile(const std::string& path, const std::string& text) {
  const std::string side = path + "." + std::to_string(::getpid());
  ::unlink(side.c_str());
  const int fd = ::open(side.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("upiše", path, errno);
  int error = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  for (std::size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    ::unlink(side.c_str());
    fail("upiše", path, error);
  }
  return fd;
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

std::string RebuildRecord::pathFor(const std::string& database) {
  return database + ".rekonstrukcija";
}

RebuildRecord::RebuildRecord(std::string path, int fd, Content content)
    : path_(std::move(path)), fd_(fd), content_(std::move(content)) {}

RebuildRecord::RebuildRecord(RebuildRecord&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_), content_(std::move(other.content_)) {
  other.fd_ = -1;
}

RebuildRecord& RebuildRecord::operator=(RebuildRecord&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    content_ = std::move(other.content_);
    other.fd_ = -1;
  }
  return *this;
}

RebuildRecord::~RebuildRecord() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<RebuildRecord> RebuildRecord::create(const std::string& path,
                                                   const Content& content) {
  const int fd = writeLockedFile(path, render(content));
  const std::string side = path + "." + std::to_string(::getpid());
  // A link never replaces a name: of two rebuilds, one makes the record.
  const int error = ::link(side.c_str(), path.c_str()) == 0 ? 0 : errno;
  ::unlink(side.c_str());
  if (error == EEXIST) {
    ::close(fd);
    return std::nullopt;
  }
  if (error != 0) {
    ::close(fd);
    fail("upiše", path, error);
  }
  RebuildRecord record(path, fd, content);
  flushFolder(path);
  return record;
}

RebuildRecord::Found RebuildRecord::open(const std::string& path,
                                         std::optional<RebuildRecord>& left, long& runningProcess) {
  left.reset();
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return Found::None;
      fail("pročita", path, errno);
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n;
         (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        ::close(fd);
        fail("pročita", path, error);
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    const std::optional<Content> content = parse(text);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      runningProcess = content ? content->process : 0;
      return Found::Running;
    }
    // The record may have been replaced or removed between the open and the lock.
    struct stat held {};
    ::fstat(fd, &held);
    const std::optional<FileId> now = fileId(path);
    if (!now || !(*now == FileId{held.st_dev, held.st_ino})) {
      ::close(fd);
      continue;
    }
    if (!content) {
      ::close(fd);
      return Found::Unreadable;
    }
    left.emplace(RebuildRecord(path, fd, *content));
    return Found::Left;
  }
}

void RebuildRecord::update(const Content& content) {
  // A new file takes the name in one rename: a power cut leaves the old record or the new one,
  // never a part of one. The new file is locked before it takes the name.
  const int fd = writeLockedFile(path_, render(content));
  const std::string side = path_ + "." + std::to_string(::getpid());
  if (::rename(side.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(side.c_str());
    fail("upiše", path_, error);
  }
  ::close(fd_);
  fd_ = fd;
  content_ = content;
  flushFolder(path_);
}

void RebuildRecord::remove() {
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) fail("obriše", path_, errno);
  flushFolder(path_);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace velmor
