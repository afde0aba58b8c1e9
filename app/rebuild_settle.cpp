/*
 * Carries out what rebuild_rules::decide chose for the names beside a database, either for a start
 * that finds what a cut-off rebuild left or for a rebuild undoing its own work. settleLeftovers
 * reads the record through RebuildRecord::open and reports the side files of dead writers. It
 * stops or refuses for a running, unreadable or untrusted record; otherwise it passes the names'
 * identities and the record through decide into carryOut. carryOut runs the decision's steps in
 * the header's order, gathers what failed into problems_ and left_, and removes the record only
 * when every step succeeded, so a later start can try again.
 */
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
  // Only a symbolic link is resolved, and only through realpath: a missing file or one of another
  // kind keeps the given path for later checks. All four names are then built from the resolved
  // file, e.g. a link to /b/x.fdb gives /b/x.fdbtmp and /b/x.fdbnew.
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
  // Splits on newlines, drops a trailing carriage return and skips lines of only spaces or tabs:
  // "a\r\n \nb" gives "a" and "b". A final newline adds no empty line, because start then equals
  // the size.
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
  // With RENAME_NOREPLACE the kernel fails with EEXIST rather than replace a file that took the
  // name meanwhile; that failure, like any other, gives false.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

int removeName(const std::string& path) {
  // A name already gone counts as removed. The folder is flushed in both cases, and a failed flush
  // is not reported.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno;
  flushFolderOf(path);
  return 0;
}

// files_ is held by reference, so the DatabaseFiles passed in must outlive this Settling.
Settling::Settling(const DatabaseFiles& files, std::function<void(const std::string&)> say,
                   std::function<void()> answer)
    : files_(files), say_(std::move(say)), answer_(std::move(answer)) {}

namespace {

// The record knows the step: the restored file is recorded once gbak ended, its check once it
// passed; the swap (in records of earlier versions, the only sign of the check) comes after it.
texts::Restore restoreReached(const RebuildRecord& record) {
  const RebuildRecord::Content& content = record.content();
  if (!content.restored) return texts::Restore::Unfinished;
  return content.checkPassed || content.step == RebuildRecord::Step::Swap
             ? texts::Restore::Checked
             : texts::Restore::Unchecked;
}

}  // namespace

Settling::Start Settling::settleLeftovers(std::string& why) {
  RebuildRecord::Lookup lookup = RebuildRecord::open(files_.record);
  // Side files are reported before the record's outcome, even when the start then stops or
  // refuses. The database they name is compared by resolved path.
  for (const RebuildRecord::Lookup::RemovedSide& side : lookup.removedSideFiles) {
    if (!side.database) {
      say_(kLeftover + texts::emptyRecordSide(side.path));
    } else if (resolvedPath(*side.database) != resolvedPath(files_.file)) {
      say_(kLeftover + texts::deadRecordSideOfAnother(side.path, *side.database));
    } else {
      say_(kLeftover + texts::deadRecordSide(side.path));
    }
  }
  for (const RebuildRecord::Lookup::KeptSide& side : lookup.keptSideFiles) {
    say_(kLeftover + texts::notARecord(side.path, side.why));
  }
  for (const std::string& side : lookup.sideNamesOfNoProcess) {
    say_(kLeftover + texts::sideNameOfNoProcess(side));
  }
  switch (lookup.found) {
    case RebuildRecord::Found::Running:
      why = texts::rebuildRunning(files_.file, lookup.runningProcess);
      return Start::Stopped;
    // An unreadable record proves nothing, so every file stays and it counts as a kept record of
    // this database. An untrusted file is not ours, so recordKept_ is left unset.
    case RebuildRecord::Found::Unreadable:
      recordKept_ = true;
      why = texts::recordUnreadable(files_.record);
      say_(kLeftover +
           texts::recordUnreadableKept(files_.record, files_.file, files_.second, files_.restore));
      return Start::Refused;
    case RebuildRecord::Found::Untrusted:
      why = texts::notARecord(files_.record, lookup.why);
      say_(kLeftover + why);
      return Start::Refused;
    case RebuildRecord::Found::Left:
    case RebuildRecord::Found::None:
      break;
  }
  // lookup.left keeps the record locked until lookup goes at return. Without a record shutDown is
  // false, so the decision never brings the database online.
  RebuildRecord* record = lookup.left ? &*lookup.left : nullptr;
  const rules::Decision decision = decide(record, record != nullptr && record->content().shutDown);
  const Carried carried = carryOut(decision, record, true);
  // Kept when the record is this database's and was not removed, e.g. after LeaveForPerson or a
  // failed removal. A Refuse record is another database's and does not count.
  recordKept_ = record != nullptr && decision.verdict != rules::Verdict::Refuse &&
                !(decision.recordGoes && carried.done);
  // A name that could not be given back, or a second name with no database at the path, stops the
  // run too, ahead of any other refusal.
  if (carried.databaseMissing || decision.refusal == rules::Refusal::MissingDatabase) {
    why = texts::missingDatabase(files_.file, files_.second);
    return Start::Stopped;
  }
  // With a record, a failed step or a record left for a person names the record in the reason. The
  // rest, Unexplained files or a failed step without a record, refuse without it.
  if (record != nullptr && (!carried.done || decision.refusal == rules::Refusal::AnotherDatabase ||
                            decision.refusal == rules::Refusal::LeftForPerson)) {
    why = texts::leftoversKept(files_.record);
    return Start::Refused;
  }
  if (!carried.done || decision.refusal != rules::Refusal::None) {
    why = texts::kLeftoversNamed;
    return Start::Refused;
  }
  return Start::Clear;
}

rules::Decision Settling::decide(const RebuildRecord& record, bool shutDown) const {
  return decide(&record, shutDown);
}

bool Settling::undo(const rules::Decision& decision, RebuildRecord& record) {
  return carryOut(decision, &record, false).done;
}

rules::Decision Settling::decide(const RebuildRecord* record, bool shutDown) const {
  rules::Found found;
  found.names = {fileId(files_.file), fileId(files_.second), fileId(files_.restore)};
  if (record != nullptr) {
    found.record = &record->content();
    // Both sides are resolved, so two spellings of one path are not taken for another database.
    found.recordOfAnother = resolvedPath(record->content().database) != resolvedPath(files_.file);
  }
  found.shutDown = shutDown;
  return rules::decide(found);
}

// Each line it says is said after a cut-off alone; the rebuild's own undoing says its outcome
// in one line of its own.
Settling::Carried Settling::carryOut(const rules::Decision& decision, RebuildRecord* record,
                                     bool afterCutOff) {
  auto tell = [&](const std::string& text) {
    if (afterCutOff) say_(kLeftover + text);
  };
  // decide gives Refuse and LeaveForPerson only with a record, so record is set here. Neither
  // touches a file, and the default Carried has done false, which keeps the start refused.
  switch (decision.verdict) {
    case rules::Verdict::Refuse:
      say_(kLeftover + texts::recordForAnother(record->path(), record->content().database));
      left_.push_back(shown(record->path()));
      return {};
    case rules::Verdict::LeaveForPerson:
      say_(kLeftover +
           texts::neitherAtPath(files_.file, record->path(), files_.second, files_.restore));
      for (const std::string& path : {files_.file, files_.second, files_.restore}) {
        if (fileId(path)) left_.push_back(shown(path));
      }
      return {};
    case rules::Verdict::Finish:
    case rules::Verdict::Undo:
      break;
  }
  // Each failed step clears done, but the later steps are still tried, so as much as possible is
  // carried out.
  Carried carried{true, false};
  const bool acts = decision.nameBack || decision.removeOriginal || decision.removeSecond ||
                    decision.removeRestore || decision.bringOnline || decision.recordGoes;
  // A start's settling changes what is left from here on; the rebuild's own undoing was said
  // by the rebuild.
  if (afterCutOff && acts) {
    sayLeft(record, true, decision.bringOnline ? stop::ShutDown::Maybe : stop::ShutDown::No);
  }
  // The name comes back first, so that later steps, bringing online above all, find the database
  // at its path. A failed rename marks the database missing.
  if (decision.nameBack) {
    if (renameWithoutReplacing(files_.second, files_.file)) {
      flushFolderOf(files_.file);
      tell(texts::nameGivenBack(files_.file, files_.second, record != nullptr));
    } else {
      carried.databaseMissing = true;
      problem(files_.second, texts::cannotTakeName(files_.file), afterCutOff);
      carried.done = false;
    }
  }
  if (decision.removeOriginal &&
      !remove(files_.second, texts::swappedSecondRemoved(files_.file, files_.second),
              afterCutOff)) {
    carried.done = false;
  }
  if (decision.removeSecond &&
      !remove(files_.second, texts::secondNameRemoved(files_.second), afterCutOff)) {
    carried.done = false;
  }
  if (decision.removeRestore &&
      !remove(files_.restore, texts::restoreSideRemoved(files_.restore, restoreReached(*record)),
              afterCutOff)) {
    carried.done = false;
  }
  if (decision.bringOnline) {
    // Maybe before the attempt and No after success: a program ended in between says the database
    // may still be shut down.
    sayLeft(record, afterCutOff, stop::ShutDown::Maybe);
    if (bringOnline(afterCutOff)) {
      sayLeft(record, afterCutOff, stop::ShutDown::No);
    } else {
      carried.done = false;
    }
  }
  // Unexplained files are only said; they are never touched and leave done as it is.
  if (decision.secondUnexplained) tell(texts::unexplainedFile(files_.second, files_.file));
  if (decision.restoreUnexplained) tell(texts::unexplainedFile(files_.restore, files_.file));
  // A record whose steps did not all succeed stays for the next start. The swap line is said only
  // when no original was removed, so the record was all that was left.
  if (record != nullptr && decision.recordGoes && carried.done) {
    record->remove();
    if (decision.verdict == rules::Verdict::Finish && !decision.removeOriginal) {
      tell(texts::swappedRecordRemoved(files_.file, record->path()));
    }
  }
  return carried;
}

void Settling::sayLeft(const RebuildRecord* record, bool afterCutOff,
                       stop::ShutDown shutDown) const {
  const std::string path = record != nullptr ? record->path() : std::string();
  // After a cut-off the shutdown is the record's, made or only about to be: never known.
  stop::setLeftIfEndedNow(
      afterCutOff ? stop::leftBySettling(files_.file, path, shutDown == stop::ShutDown::Maybe)
                  : stop::leftByRebuild(files_.file, path, shutDown));
}

// A name the decision gives up: removed and said, or left for a person with the reason.
bool Settling::remove(const std::string& path, const std::string& said, bool afterCutOff) {
  if (const int error = removeName(path); error != 0) {
    problem(path, texts::cannotDelete(std::strerror(error)), afterCutOff);
    return false;
  }
  if (afterCutOff) say_(kLeftover + said);
  return true;
}

// Something of the rebuild that could not be undone: the file stays for a person.
void Settling::problem(const std::string& path, const std::string& what, bool afterCutOff) {
  problems_.push_back(shown(path) + " " + what);
  left_.push_back(shown(path));
  if (afterCutOff) say_(kLeftover + shown(path) + " " + what + ".");
}

// Brings the original back online after this rebuild's shutdown. After a cut-off the mode is
// read first: only the single-user shutdown that the rebuild made is ended.
bool Settling::bringOnline(bool afterCutOff) {
  // The reading connection lives in the try block, so it is closed before the bring-online tries
  // connect.
  if (afterCutOff) {
    try {
      db::Connection connection;
      rebuildConnection(connection, files_.file);
      connection.connect();
      const int mode = shutdownMode(connection);
      // Mode 0 needs nothing. Any mode but 2 is left as found and counted as done, as is a
      // connection refused because the database is shut down.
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
      // Any other failure leaves the mode unknown: nothing is tried, and done turns false, so the
      // record stays.
      return false;
    }
  }
  // Another program may hold the database for a moment (it was refused while the rebuild
  // held it): a few tries before giving up.
  std::string last;
  // 50 tries about 100 ms apart give the holder about five seconds. With a stop requested, the
  // loop ends after attempt 20, about two seconds in, and answer_ is no longer called.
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
  // Said with no leftover prefix, after a cut-off or not. leftShutDown_ lets the caller pick the
  // shut-down ending.
  for (const std::string& line : shownLines(texts::leftShutDown(files_.file, last))) say_(line);
  leftShutDown_ = true;
  return false;
}

}  // namespace velmor
