#include "app/rebuild_settle.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/census.h"
#include "app/rebuild_texts.h"
#include "env/support.h"

namespace velmor {

namespace texts = rebuild_texts;
namespace rules = rebuild_rules;
using texts::kLeftover;
using texts::shown;

std::optional<DatabaseFiles> DatabaseFiles::of(const std::string& path, std::string& why) {
  std::string file = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
      why = texts::linkToNothing(path, std::strerror(errno));
      return std::nullopt;
    }
    file = resolved;
  }
  return DatabaseFiles{file, file + "tmp", file + "new", RebuildRecord::pathFor(file)};
}

std::vector<std::string> shownLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) {
      out.push_back(db::escapeControlCharacters(line));
    }
    start = end + 1;
  }
  return out;
}

void rebuildConnection(db::Connection& connection, const std::string& file) {
  env::connectionSetup(connection, file);
  connection.inProcessOnly = true;
}

bool renameWithoutReplacing(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

Settling::Settling(const DatabaseFiles& files, std::function<void(const std::string&)> say,
                   std::function<void()> answer)
    : files_(files), say_(std::move(say)), answer_(std::move(answer)) {}

rules::Names Settling::names() const {
  return {fileId(files_.file), fileId(files_.second), fileId(files_.restore)};
}

// Settles what an earlier rebuild left. False, with the reason, when something stays that a
// rebuild must not touch.
bool Settling::settleLeftovers(std::string& why) {
  RebuildRecord::Lookup lookup = RebuildRecord::open(files_.record);
  for (const std::string& side : lookup.removedSideFiles) {
    say_(kLeftover + texts::deadRecordSide(side));
  }
  switch (lookup.found) {
    case RebuildRecord::Found::Running:
      running_ = true;
      why = texts::rebuildRunning(files_.file, lookup.runningProcess);
      return false;
    case RebuildRecord::Found::Unreadable:
      why = texts::recordUnreadable(files_.record);
      say_(kLeftover +
           texts::recordUnreadableKept(files_.record, files_.file, files_.second, files_.restore));
      return false;
    case RebuildRecord::Found::Untrusted:
      why = texts::notARecord(files_.record, lookup.why);
      say_(kLeftover + why);
      return false;
    case RebuildRecord::Found::Left:
      if (settle(*lookup.left, true, false)) return unexplained(why);
      why = texts::leftoversKept(files_.record);
      return false;
    case RebuildRecord::Found::None:
      break;
  }
  return unexplained(why);
}

// Files that bear the rebuild's names without a record that the rebuild made them: only what
// rebuild_rules::withoutRecord allows is done; everything else stays for a person.
bool Settling::unexplained(std::string& why) {
  const rules::Actions actions = rules::withoutRecord(names());
  if (actions.removeSecond && ::unlink(files_.second.c_str()) == 0) {
    flushFolderOf(files_.second);
    say_(kLeftover + texts::secondNameRemoved(files_.second));
  }
  if (actions.nameBack && renameWithoutReplacing(files_.second, files_.file)) {
    flushFolderOf(files_.file);
    say_(kLeftover + texts::nameGivenBack(files_.file, files_.second, false));
  }
  for (const std::string& path : {files_.second, files_.restore}) {
    if (fileId(path)) say_(kLeftover + texts::unexplainedFile(path, files_.file));
  }
  if (!fileId(files_.file) && fileId(files_.second)) {
    why = texts::missingDatabase(files_.file, files_.second);
    return false;
  }
  if (fileId(files_.second) || fileId(files_.restore)) {
    why = texts::kLeftoversNamed;
    return false;
  }
  return true;
}

// Finishes or undoes what the record says. afterCutOff: found by a later start (said in the
// log list); otherwise this rebuild's own undoing. True when nothing of the rebuild is left,
// and the record is gone. What could not be done is in problems_ and left_.
bool Settling::settle(RebuildRecord& record, bool afterCutOff, bool shutDown) {
  const RebuildRecord::Content& c = record.content();
  auto tell = [&](const std::string& text) {
    if (afterCutOff) say_(kLeftover + text);
  };
  if (resolvedPath(c.database) != resolvedPath(files_.file)) {
    say_(kLeftover + texts::recordForAnother(record.path(), c.database));
    left_.push_back(shown(record.path()));
    return false;
  }
  const rules::Actions actions = rules::withRecord(c, names(), afterCutOff ? c.shutDown : shutDown);
  if (actions.leaveForPerson) {
    say_(kLeftover +
         texts::neitherAtPath(files_.file, record.path(), files_.second, files_.restore));
    for (const std::string& path : {files_.file, files_.second, files_.restore}) {
      if (fileId(path)) left_.push_back(shown(path));
    }
    return false;
  }
  bool settled = true;
  if (actions.nameBack) {
    if (renameWithoutReplacing(files_.second, files_.file)) {
      flushFolderOf(files_.file);
      tell(texts::nameGivenBack(files_.file, files_.second, true));
    } else {
      settled = problem(files_.second, texts::cannotTakeName(files_.file));
    }
  }
  if (actions.removeSecond) {
    if (removeFile(files_.second)) {
      tell(actions.finished ? texts::swappedSecondRemoved(files_.file, files_.second)
                            : texts::secondNameRemoved(files_.second));
    } else {
      settled = false;
    }
  }
  if (actions.removeRestore) {
    if (removeFile(files_.restore)) {
      tell(texts::restoreSideRemoved(files_.restore));
    } else {
      settled = false;
    }
  }
  if (actions.bringOnline && !bringOnline(afterCutOff)) settled = false;
  if (settled) record.remove();
  return settled;
}

// Something of the rebuild that could not be undone: the file stays for a person.
bool Settling::problem(const std::string& path, const std::string& what) {
  problems_.push_back(shown(path) + " " + what);
  left_.push_back(shown(path));
  return false;
}

bool Settling::removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return problem(path, texts::cannotDelete(std::strerror(errno)));
  }
  flushFolderOf(path);
  return true;
}

// Brings the original back online after this rebuild's shutdown. After a cut-off the mode is
// read first: only the single-user shutdown that the rebuild made is ended.
bool Settling::bringOnline(bool afterCutOff) {
  if (afterCutOff) {
    try {
      db::Connection connection;
      rebuildConnection(connection, files_.file);
      connection.connect();
      const int mode = shutdownMode(connection);
      if (mode == 0) return true;
      if (mode != 2) {
        say_(kLeftover + texts::notOurShutdown(files_.file, shutdownText(mode)));
        return true;
      }
    } catch (const db::Error& error) {
      if (error.databaseShutDown()) {
        say_(kLeftover + texts::notOurShutdown(files_.file, shutdownText(3)));
        return true;
      }
      for (const std::string& line :
           shownLines(kLeftover + texts::mayStillBeShutDown(files_.file, error.what()))) {
        say_(line);
      }
      return false;
    }
  }
  // Another program may hold the database for a moment (it was refused while the rebuild
  // held it): a few tries before giving up.
  std::string last;
  for (int attempt = 0; attempt < 50; ++attempt) {
    try {
      db::Connection connection;
      rebuildConnection(connection, files_.file);
      connection.maintenance = db::Connection::Maintenance::BringOnline;
      connection.connect();
      connection.disconnect();
      if (afterCutOff) say_(kLeftover + texts::backOnline(files_.file));
      return true;
    } catch (const db::Error& error) {
      if (error.alreadyOnline()) return true;
      last = error.what();
    }
    // A program just ended (gbak, cut off) lets go of the database a moment later. A stop
    // waits for that too, though not as long.
    if (db::stopRequested() && attempt >= 20) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!db::stopRequested()) answer_();
  }
  for (const std::string& line : shownLines(texts::leftShutDown(files_.file, last))) say_(line);
  leftShutDown_ = true;
  return false;
}

}  // namespace velmor
