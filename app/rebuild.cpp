// The rebuild by backup and restore.
//
// The working folder: its shared names (the batch file, backups.fbk and its side file) are one
// rebuild's at a time: the folder's record is held for the whole rebuild, and a second rebuild
// from the folder refuses. The restore reads the very backup this rebuild made, through gbak's
// standard input, never a name another program could have replaced meanwhile.
//
// Other programs: the database is taken into single-user shutdown before the backup (refused
// while any other program is attached), so that nobody but gbak and this program gets in. Right
// after the backup this program attaches and keeps that attachment until the swap: every other
// program is refused by the engine meanwhile. The gaps before gbak attaches and after it ends
// are covered by the database's transaction counter: between the transaction read right after
// the shutdown and the first one of the held attachment only gbak's own may lie. Anything more
// means another program was in, and the rebuild ends without replacing the file.
//
// The swap: the restore goes into a side file, which takes the database's place by one rename
// only once it holds everything the original holds and has the original's owner and mode; the
// original keeps a second name until the path is seen to name the restored file.
//
// Cut-offs: the records say what the rebuild made and how far it got; the next start finishes
// or undoes exactly that (app/rebuild_rules.h decides what). Without a record nothing is
// deleted, renamed over or brought online.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "app/census.h"
#include "app/rebuild_record.h"
#include "app/rebuild_rules.h"
#include "app/rebuild_settle.h"
#include "app/rebuild_texts.h"
#include "app/stop.h"
#include "app/upgrade.h"
#include "env/owned_fd.h"
#include "env/platform.h"
#include "env/support.h"

namespace velmor {

namespace {

namespace texts = rebuild_texts;
namespace rules = rebuild_rules;
using texts::kLeftover;
using texts::shown;

// A double quote would end the word early, a line break would start a command of its own, and
// a NUL would cut the path short.
bool fitsInWord(const std::string& path) {
  return path.find('"') == std::string::npos && !db::hasControlCharacter(path);
}

std::string firstLine(const std::string& text) {
  const std::vector<std::string> all = shownLines(text);
  return all.empty() ? std::string() : all.front();
}

std::string capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

std::string uncapitalized(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The same file behind both paths, whatever links lead there.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The number of the transaction this reads in: each attachment's statements run in one of
// their own, numbered by the database's counter.
long long currentTransaction(db::Connection& connection) {
  db::Query query(&connection);
  query.setSql({"SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"});
  query.open();
  const long long number = std::stoll(query.fieldText(0));
  query.close();
  return number;
}

// What the rebuilds of this program, and the starts' settling, are known to leave beside the
// database once they have ended, as the second stop's line; empty when nothing.
std::string leftBehind;

// A step that did not succeed: why, and the error lines of the command that failed.
struct StepFailed {
  explicit StepFailed(std::string why, std::string lines = {})
      : reason(std::move(why)), errors(std::move(lines)) {}
  std::string reason;
  std::string errors;
};

}  // namespace

// One rebuild of the database at dbpath, or the settling of one that was cut off.
class Rebuild {
 public:
  explicit Rebuild(Upgrade& upgrade)
      : upgrade_(upgrade),
        given_(upgrade.dbpath()),
        folder_(env::workingFolder()),
        backup_(env::inWorkingFolder("backups.fbk")),
        newBackup_(backup_ + "new") {}

  Upgrade::RebuildOutcome run() {
    // A stop starts nothing, not even the look at what an earlier rebuild left.
    db::throwIfStopRequested();
    // No path becomes a command, the server's branch included.
    if (!fitsInWord(given_)) return refuse(texts::databasePathNotAWord(given_));
    if (!fitsInWord(backup_)) return refuse(texts::pathNotAWord(backup_));
    const bool onServer = db::reachedThroughServer(given_);
    std::string why;
    if (!onServer) {
      if (!locate(why)) return refuse(why + ".");
      if (!fitsInWord(files_.file)) return refuse(texts::pathNotAWord(files_.file));
      if (const std::optional<std::string> refusal = nameRefusal()) return refuse(*refusal);
    }
    Upgrade::RebuildOutcome outcome = Upgrade::RebuildOutcome::Failed;
    try {
      bool taken = false;
      try {
        taken = takeFolder(onServer ? given_ : files_.file, why);
      } catch (const env::IoError& error) {
        why = uncapitalized(error.what());
      }
      outcome = !taken ? refuse(why) : onServer ? backupOnly() : rebuildLocal();
    } catch (...) {
      releaseFolder();
      throw;
    }
    releaseFolder();
    return outcome;
  }

  // At the start of a run: what a rebuild left beside the database. Raises when the run must
  // not go on (a rebuild runs, or the database is missing).
  void settleBeforeRun() {
    db::throwIfStopRequested();
    if (given_.empty() || !fitsInWord(given_) || db::reachedThroughServer(given_)) return;
    std::string why;
    if (!locate(why)) return;  // the connection check says why the path does not open
    if (!fitsInWord(files_.file)) return;
    // A folder that cannot be entered, or a file where a folder should be: the connection
    // check says what is wrong with the path; no record can be read there either.
    struct stat info {};
    if (::lstat(files_.file.c_str(), &info) != 0 && errno != ENOENT) return;
    const Settling::Start start = settling_.settleLeftovers(why);
    settled(start);
    if (start == Settling::Start::Stopped) {
      stop::setLeftIfEndedNow(Upgrade::leftAfterRebuilds());
      const std::string text = texts::runNotStarted(capitalized(why));
      say(text);
      throw std::runtime_error(text);
    }
    // The run goes on.
    stop::setLeftIfEndedNow(stop::leftByRun());
  }

 private:
  // ---- Before the rebuild

  // What a start's settling left, for when the program has ended: nothing when it was clear,
  // or when what stays is no leftover of a rebuild (another's running rebuild, files no record
  // explains, which the list names).
  void settled(Settling::Start start) {
    leftBehind.clear();
    if (start == Settling::Start::Clear) return;
    if (!settling_.recordKept() && !settling_.leftShutDown() && settling_.problems().empty() &&
        settling_.left().empty()) {
      return;
    }
    leftBehind = stop::leftByUnfinishedUndo(
        files_.file, settling_.recordKept() ? files_.record : std::string(),
        settling_.leftShutDown(), settling_.problems(), settling_.left());
  }

  // Fixes the file's paths: beside the file the database path names.
  bool locate(std::string& why) {
    std::optional<DatabaseFiles> files = DatabaseFiles::of(given_, why);
    if (!files) return false;
    files_ = *files;
    return true;
  }

  // The database is a file the rebuild itself uses: the working folder's shared names, a
  // record, or the side file of another database.
  std::optional<std::string> nameRefusal() const {
    const std::string resolved = resolvedPath(files_.file);
    for (const char* name : {env::kBatchFile, "backups.fbk", "backups.fbknew"}) {
      const std::string shared = env::inWorkingFolder(name);
      if (resolvedPath(shared) == resolved || sameFile(shared, files_.file)) {
        return texts::databaseIsSharedFile(files_.file, shared);
      }
    }
    const std::string folderRecord = FolderRecord::pathIn(folder_);
    if (resolvedPath(folderRecord) == resolved || sameFile(folderRecord, files_.file)) {
      return texts::databaseIsRecord(files_.file);
    }
    const std::string name = nameOf(resolved);
    const std::size_t mark = name.rfind(".rekonstrukcija");
    if (mark != std::string::npos && mark > 0) {
      const std::string rest = name.substr(mark + std::string(".rekonstrukcija").size());
      if (rest.empty() || (rest[0] == '.' && rest.size() > 1 &&
                           rest.find_first_not_of("0123456789", 1) == std::string::npos)) {
        return texts::databaseIsRecord(files_.file);
      }
    }
    for (const char* side : {"tmp", "new"}) {
      if (!endsWith(resolved, side)) continue;
      const std::string of = resolved.substr(0, resolved.size() - std::string(side).size());
      struct stat info {};
      if (::lstat(of.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        return texts::databaseIsSideFile(files_.file, of);
      }
    }
    return std::nullopt;
  }

  // Takes the working folder's record and settles what a rebuild from this folder left of the
  // backup's side file. False, with the reason, when the folder is not this rebuild's.
  bool takeFolder(const std::string& database, std::string& why) {
    FolderRecord::Lookup lookup = FolderRecord::take(folder_);
    if (lookup.found == FolderRecord::Found::Running) {
      why = texts::folderBusy(folder_, lookup.runningProcess);
      return false;
    }
    if (lookup.found == FolderRecord::Found::Untrusted) {
      why = texts::notARecord(FolderRecord::pathIn(folder_), lookup.why);
      return false;
    }
    folderRecord_ = std::move(lookup.record);
    struct stat side {};
    rules::BackupSide found;
    if (::lstat(newBackup_.c_str(), &side) == 0) {
      found = {FileId{side.st_dev, side.st_ino}, static_cast<long long>(side.st_size),
               S_ISREG(side.st_mode) && side.st_uid == ::geteuid()};
    }
    if (rules::backupSideIsLeftover(lookup.left, found)) {
      if (removeName(newBackup_) == 0) say(kLeftover + texts::backupSideRemoved(newBackup_));
    } else if (found.id) {
      say(kLeftover + texts::unexplainedFile(newBackup_, database));
      why = texts::kLeftoversNamed;
      return false;
    }
    folderContent_ = {};
    folderContent_.process = ::getpid();
    folderRecord_->update(folderContent_);
    return true;
  }

  // The folder's names are free again. A record that cannot be removed is harmless: the next
  // rebuild takes it as it finds it.
  void releaseFolder() noexcept {
    if (!folderRecord_) return;
    try {
      folderRecord_->release();
    } catch (...) {
    }
    folderRecord_.reset();
  }

  // The database as it is now: one file, online, attached by nobody else. Why not, or nothing.
  std::optional<std::string> stateRefusal() {
    if (::lstat(files_.file.c_str(), &databaseInfo_) != 0) {
      return texts::databaseMissing(files_.file, std::strerror(errno));
    }
    if (!S_ISREG(databaseInfo_.st_mode)) return texts::notARegularFile(files_.file);
    if (databaseInfo_.st_nlink > 1) {
      return texts::secondHardLink(files_.file);
    }
    try {
      db::Connection connection;
      rebuildConnection(connection, files_.file);
      connection.connect();
      const int mode = shutdownMode(connection);
      if (mode != 0) return texts::shutDownByAnother(files_.file, shutdownText(mode));
    } catch (const db::Error& error) {
      return refusal(error);
    }
    return std::nullopt;
  }

  // ---- The rebuild of a database on this machine

  Upgrade::RebuildOutcome rebuildLocal() {
    std::string why;
    try {
      const Settling::Start start = settling_.settleLeftovers(why);
      settled(start);
      if (start != Settling::Start::Clear) {
        stop::setLeftIfEndedNow(leftBehind.empty() ? stop::leftByRebuildBeforeChange()
                                                   : leftBehind);
        return refuse(why);
      }
    } catch (const env::IoError& error) {
      stop::setLeftIfEndedNow(stop::leftByRebuildBeforeChange());
      return refuse(uncapitalized(error.what()));
    }
    stop::setLeftIfEndedNow(stop::leftByRebuildBeforeChange());
    if (const std::optional<std::string> refusal = stateRefusal()) return refuse(*refusal);

    recorded_.process = ::getpid();
    recorded_.database = resolvedPath(files_.file);
    recorded_.original = FileId{databaseInfo_.st_dev, databaseInfo_.st_ino};
    recorded_.step = RebuildRecord::Step::ShutDown;
    recorded_.shutDown = true;
    try {
      record_ = RebuildRecord::create(files_.record, recorded_);
    } catch (const env::IoError& error) {
      return refuse(uncapitalized(error.what()));
    }
    if (!record_) return refuse(texts::justStarted(files_.file));
    // From here on a program ended at once leaves what the record says, for the next start.
    sayLeft(stop::ShutDown::No);

    if (const auto ended = runSteps([this] {
          shutDown();
          backUp(files_.file, &databaseInfo_);
          holdAndProve();
          keepBackup();
          restore();
          check();
          copyOwnerAndMode();
          swap();
          finish();
        })) {
      return *ended;
    }
    say(texts::kDone);
    return Upgrade::RebuildOutcome::Done;
  }

  void step(RebuildRecord::Step step) {
    recorded_.step = step;
    record_->update(recorded_);
  }

  // 1. Single-user shutdown; the transaction just read is the last before gbak's.
  void shutDown() {
    try {
      db::Connection connection;
      rebuildConnection(connection, files_.file);
      connection.maintenance = db::Connection::Maintenance::ShutDownSingle;
      // Whether the engine made the shutdown is known once the attach has returned.
      sayLeft(stop::ShutDown::Maybe);
      connection.connect();
      shutDown_ = true;
      sayLeft(stop::ShutDown::Yes);
      beforeBackup_ = currentTransaction(connection);
    } catch (const db::Error& error) {
      sayLeft(shutDown_ ? stop::ShutDown::Yes : stop::ShutDown::No);
      throw StepFailed{texts::notShutDown(files_.file, refusal(error))};
    }
  }

  // A program ended at once leaves the record's files, the original at the path.
  void sayLeft(stop::ShutDown shutDown) {
    stop::setLeftIfEndedNow(stop::leftByRebuild(files_.file, files_.record, shutDown));
  }

  // 2. The backup, into the side file this rebuild made. database: the original's file on this
  // machine, whose owner and rights the backup gets; nothing for a server's database.
  void backUp(const std::string& path, const struct stat* database) {
    if (record_) step(RebuildRecord::Step::Backup);
    makeBackupFile();
    std::string errors;
    const int status = command(std::string(platform::kBackupTool) + " -v -t -user SYSDBA " +
                                   word(path) + " " + word(newBackup_),
                               true, errors);
    struct stat made {};
    if (status != 0 || ::fstat(backupFd_.get(), &made) != 0 || made.st_size == 0 ||
        fileId(newBackup_) != folderContent_.backup) {
      throw StepFailed{texts::backupNotMade(status), errors};
    }
    if (database != nullptr) shareLikeDatabase(*database);
  }

  // The backup's side file: named in the folder's record before it is made, made empty and
  // private by this rebuild (so that it is never another's), and named again with its identity.
  void makeBackupFile() {
    folderContent_.backupPlanned = true;
    folderRecord_->update(folderContent_);
    // Read-only: gbak writes the backup by its name; this descriptor is the restore's standard
    // input, through which nothing may write it.
    const int fd =
        ::open(newBackup_.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      throw StepFailed{texts::backupSideNotMade(newBackup_, std::strerror(errno))};
    }
    backupFd_ = OwnedFd(fd);
    struct stat made {};
    ::fstat(fd, &made);
    folderContent_.backupPlanned = false;
    folderContent_.backup = FileId{made.st_dev, made.st_ino};
    folderRecord_->update(folderContent_);
  }

  // The backup holds the whole books: it gets the database's owner and group and no right that
  // the database does not grant. Where the owner cannot be given (only root may), it stays
  // this user's, and the group's rights only where the group is the database's.
  void shareLikeDatabase(const struct stat& database) {
    const int fd = backupFd_.get();
    if (::fchown(fd, database.st_uid, database.st_gid) != 0) {
      (void)!::fchown(fd, static_cast<uid_t>(-1), database.st_gid);
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0) return;  // it stays as made: this user's alone
    const bool sameOwner = now.st_uid == database.st_uid;
    const bool sameGroup = now.st_gid == database.st_gid;
    const mode_t mode = (sameOwner ? database.st_mode & 0600 : 0600) |
                        (sameGroup ? database.st_mode & 0060 : 0) | (database.st_mode & 0006);
    ::fchmod(fd, mode);
  }

  // 3. Held from now on; nothing but gbak was in since the shutdown.
  void holdAndProve() {
    hold_ = std::make_unique<db::Connection>();
    rebuildConnection(*hold_, files_.file);
    long long first = 0;
    try {
      hold_->connect();
      first = currentTransaction(*hold_);
    } catch (const db::Error& error) {
      throw StepFailed{texts::openedByAnother(files_.file, error.what())};
    }
    if (first < beforeBackup_ + 2) {
      throw StepFailed{texts::gbakDidNotRead(files_.file)};
    }
    if (first > beforeBackup_ + 2) {
      throw StepFailed{texts::anotherProgramWorked(files_.file, beforeBackup_ + 1, first - 1)};
    }
    pause(500);
  }

  // The side file takes the name backups.fbk.
  void keepBackup() {
    std::string errors;
    const int status = command("move " + word(newBackup_) + " " + word(backup_), false, errors);
    if (status != 0 || fileId(backup_) != folderContent_.backup) {
      throw StepFailed{texts::backupNotKept(backup_), errors};
    }
    folderContent_.backup.reset();
    folderRecord_->update(folderContent_);
  }

  // 4. The restore, into a side file beside the database, from the backup this rebuild made:
  // gbak reads it on its standard input, whatever became of the name backups.fbk meanwhile.
  void restore() {
    recorded_.restoreStarted = true;
    step(RebuildRecord::Step::Restore);
    if (::lseek(backupFd_.get(), 0, SEEK_SET) != 0) {
      throw StepFailed{texts::backupUnreadable(backup_, std::strerror(errno))};
    }
    std::string errors;
    const int status = command(
        std::string(platform::kBackupTool) + " -c -v -user SYSDBA stdin " + word(files_.restore),
        true, errors, backupFd_.get());
    pause(500);
    if (status != 0 || !fileId(files_.restore)) {
      throw StepFailed{texts::restoreFailed(status), errors};
    }
    recorded_.restored = fileId(files_.restore);
    step(RebuildRecord::Step::Check);
  }

  // 5. The check: everything the original holds is in the restored file.
  void check() {
    say(texts::checking(files_.restore));
    const auto answer = [this] { upgrade_.window().keepAnswering(); };
    Census original;
    try {
      original = takeCensus(*hold_, answer);
    } catch (const db::Error& error) {
      throw StepFailed{texts::originalNotCounted(error.what())};
    }
    try {
      db::Connection connection;
      rebuildConnection(connection, files_.restore);
      connection.connect();
      const std::string missing = incompleteness(original, takeCensus(connection, answer));
      if (!missing.empty()) throw StepFailed{texts::restoreIncomplete(missing)};
    } catch (const db::Error& error) {
      throw StepFailed{texts::restoreDoesNotOpen(error.what())};
    }
    // On the disk before the owner and mode are copied: a start after a kill can say it passed.
    recorded_.checkPassed = true;
    record_->update(recorded_);
  }

  // 6. The original's owner, group and permission bits, before the restored file takes its
  // place: whoever could open the database before can open it after.
  void copyOwnerAndMode() {
    struct stat info {};
    if (::lstat(files_.file.c_str(), &info) != 0) {
      throw StepFailed{texts::databaseUnreadable(files_.file, std::strerror(errno))};
    }
    if (::lchown(files_.restore.c_str(), info.st_uid, info.st_gid) != 0 ||
        ::chmod(files_.restore.c_str(), info.st_mode & 07777) != 0) {
      throw StepFailed{texts::ownerNotCopied(std::strerror(errno))};
    }
  }

  // 7. The swap: the original keeps a second name until the path names the restored file.
  void swap() {
    step(RebuildRecord::Step::Swap);
    std::string errors;
    const int status =
        command("mklink /H " + word(files_.second) + " " + word(files_.file), false, errors);
    pause(500);
    if (status != 0 || fileId(files_.second) != recorded_.original) {
      throw StepFailed{texts::secondNameNotMade(files_.second), errors};
    }
    // From the move on either file may be at the path until it is seen which one is.
    stop::setLeftIfEndedNow(stop::leftByRebuildSwapping(files_.file, files_.second, files_.record));
    // Whatever the interpreter says, what counts is which file the path names now.
    command("move " + word(files_.restore) + " " + word(files_.file), false, errors);
    if (!rules::swapped(recorded_, fileId(files_.file))) {
      sayLeft(stop::ShutDown::Yes);
      throw StepFailed{texts::notSwapped(files_.file), errors};
    }
    stop::setLeftIfEndedNow(stop::leftByRebuildAfterSwap(files_.file, files_.second));
  }

  // 8. The original's second name goes; with it the record.
  void finish() {
    std::string errors;
    command("del " + word(files_.second), false, errors);
    hold_.reset();
    if (fileId(files_.second)) {
      throw StepFailed{texts::secondNameNotRemoved(files_.second), errors};
    }
    record_->remove();
    record_.reset();
    leftBehind.clear();
    stop::setLeftIfEndedNow(stop::leftByNothing());
  }

  // ---- A database on a server's machine: only the backup is made

  Upgrade::RebuildOutcome backupOnly() {
    if (const auto ended = runSteps([this] {
          backUp(given_, nullptr);
          keepBackup();
        })) {
      return *ended;
    }
    say(texts::backupOnly(given_, backup_));
    return Upgrade::RebuildOutcome::BackupOnly;
  }

  // ---- Outcomes

  // Runs the steps. A failure ends them with its outcome (an error that is no step's failure
  // goes on to the error box as well), a stop with its line; nothing when they all ran.
  template <typename Steps>
  std::optional<Upgrade::RebuildOutcome> runSteps(Steps steps) {
    try {
      steps();
    } catch (const StepFailed& failure) {
      return failed(failure.reason, failure.errors);
    } catch (const db::Interrupted&) {
      stopped();
      throw;
    } catch (const std::exception& error) {
      failed(error.what(), {});
      throw;
    }
    return std::nullopt;
  }

  // The backup's side file goes when it is still this rebuild's.
  void removeOwnBackupSide() {
    if (!folderContent_.backup || fileId(newBackup_) != folderContent_.backup) return;
    if (const int error = removeName(newBackup_); error != 0) {
      settling_.addProblem(shown(newBackup_) + " " + texts::cannotDelete(std::strerror(error)));
      return;
    }
    folderContent_.backup.reset();
    folderRecord_->update(folderContent_);
  }

  // Undoes (or, after the swap, finishes) what this rebuild made, as its record and the files
  // decide; what it met on the way goes to the settling's problems. Never raises: an outcome is
  // said whatever the clean-up meets.
  texts::Ending undoAndEnd() noexcept {
    bool swapped = false;
    bool done = true;
    try {
      hold_.reset();
      if (record_) {
        const rules::Decision decision = settling_.decide(*record_, shutDown_);
        swapped = decision.verdict == rules::Verdict::Finish;
        // A stop that cut the move short may have found the swap made: what is left is then
        // the restored database in place, whatever the line said before.
        if (swapped) {
          stop::setLeftIfEndedNow(stop::leftByRebuildAfterSwap(files_.file, files_.second));
        } else {
          sayLeft(shutDown_ ? stop::ShutDown::Yes : stop::ShutDown::No);
        }
        done = settling_.undo(decision, *record_);
        if (done) record_.reset();
      }
    } catch (const std::exception& error) {
      settling_.addProblem(firstLine(error.what()));
      done = false;
    } catch (...) {
      done = false;
    }
    try {
      removeOwnBackupSide();
    } catch (const std::exception& error) {
      settling_.addProblem(firstLine(error.what()));
      done = false;
    }
    if (swapped) {
      leftBehind = done ? std::string() : stop::leftByRebuildAfterSwap(files_.file, files_.second);
    } else if (done) {
      leftBehind.clear();
    } else {
      leftBehind = stop::leftByUnfinishedUndo(files_.file, record_ ? files_.record : std::string(),
                                              settling_.leftShutDown(), settling_.problems(),
                                              settling_.left());
    }
    stop::setLeftIfEndedNow(Upgrade::leftAfterRebuilds());
    if (swapped) return texts::Ending::Swapped;
    if (done) return texts::Ending::Kept;
    // Undoing left nothing but the database in its shutdown (another program held it).
    if (settling_.leftShutDown() && settling_.problems().empty() && settling_.left().empty()) {
      return texts::Ending::LeftShutDown;
    }
    return texts::Ending::UndoUnfinished;
  }

  // The rebuild did not start: nothing was changed.
  Upgrade::RebuildOutcome refuse(const std::string& reason) {
    for (const std::string& line : shownLines(texts::kNotStarted + reason)) say(line);
    return Upgrade::RebuildOutcome::Failed;
  }

  // The rebuild ended on a failure: the reason, the command's own error lines, what is undone
  // (or finished, after the swap), and one outcome line that says which.
  Upgrade::RebuildOutcome failed(const std::string& reason, const std::string& errors) {
    trySay(reason);
    trySay(errors);
    const texts::Ending how = undoAndEnd();
    trySay(texts::ending(how, false, files_.file, firstLine(reason), settling_.problems(),
                         settling_.left())
               .line);
    return Upgrade::RebuildOutcome::Failed;
  }

  // A stop ended the rebuild: what is undone (or finished), said in the list and, for standard
  // error, given to the window. Said whatever the clean-up meets.
  void stopped() noexcept {
    const texts::Ending how = undoAndEnd();
    const texts::EndingLines lines =
        texts::ending(how, true, files_.file, {}, settling_.problems(), settling_.left());
    trySay(lines.line);
    upgrade_.setStopLine(lines.stopLine);
  }

  // ---- Commands and lines

  // A path as one word of a batch line: quoted, so that blanks or signs in it never split or
  // chain it, and absolute, so that a name beginning with "-" is never taken for an option. A
  // server's "host:path" stays as it is.
  std::string word(const std::string& path) const {
    const bool relative = !path.starts_with('/') && path.find(':') == std::string::npos;
    return "\"" + (relative ? (folder_ == "/" ? "" : folder_) + "/" + path : path) + "\"";
  }

  // Why the database refused an attach, in the window's words, with the engine's own text.
  std::string refusal(const db::Error& error) const {
    if (error.databaseInUse()) return texts::inUse(files_.file, error.what());
    return texts::doesNotOpen(files_.file, error.what());
  }

  // Each command is shown (and written to log.txt) before it runs; the window keeps answering
  // while it runs. What it wrote to its standard error goes to errors.
  int command(const std::string& text, bool withCredentials, std::string& errors,
              int standardInput = -1) {
    say(shown(text));
    // gbak reads the credentials from its environment: the password stays off every command
    // line, out of "a.bat" and out of the log list.
    const env::Environment credentials = {{"ISC_USER", "SYSDBA"},
                                          {"ISC_PASSWORD", env::adminPassword()}};
    try {
      return env::runbatch(
          text, withCredentials ? credentials : env::Environment{},
          [this] { upgrade_.window().keepAnswering(); }, &errors, env::BatchFiles{standardInput});
    } catch (const env::InterpreterKilled& killed) {
      // Not the command's status: the interpreter's own end, and what it ran was ended with it.
      throw StepFailed{killed.what(), killed.errors()};
    }
  }

  void pause(int milliseconds) {
    env::waitWhileAnswering(milliseconds, [this] { upgrade_.window().keepAnswering(); });
  }

  // Shown in the log list and written to log.txt.
  void say(const std::string& text) {
    upgrade_.poruka(text);
    env::writelog(text);
  }

  // Each line of a text, as far as the list and log.txt take it: an outcome is said even when
  // the log file cannot be written any more.
  void trySay(const std::string& text) noexcept {
    for (const std::string& line : shownLines(text)) {
      try {
        say(line);
      } catch (...) {
      }
    }
  }

  Upgrade& upgrade_;
  const std::string given_;  // the database path as the window has it
  const std::string folder_;
  const std::string backup_;
  const std::string newBackup_;
  DatabaseFiles files_;
  Settling settling_{files_, [this](const std::string& text) { say(text); },
                     [this] { upgrade_.window().keepAnswering(); }};
  struct stat databaseInfo_ {};
  std::optional<FolderRecord> folderRecord_;
  FolderRecord::Content folderContent_;
  std::optional<RebuildRecord> record_;
  RebuildRecord::Content recorded_;  // what the record says (or last said)
  OwnedFd backupFd_;
  std::unique_ptr<db::Connection> hold_;
  long long beforeBackup_ = 0;
  bool shutDown_ = false;  // this rebuild shut the database down
};

Upgrade::RebuildOutcome Upgrade::rebuild(const std::string& accessCodeTyped) {
  if (accessCodeTyped != env::accessCode()) return RebuildOutcome::NotStarted;
  if (!env::fileExists(env::inWorkingFolder(platform::kBackupTool))) {
    return RebuildOutcome::NotStarted;
  }
  if (!env::fileExists(env::inWorkingFolder(platform::kClientLibraryFile))) {
    return RebuildOutcome::NotStarted;
  }
  // Until the rebuild has changed anything, a stop leaves the database as it was.
  setStopLine(rebuild_texts::kStopLineKept);
  stop::setLeftIfEndedNow(stop::leftByRebuildBeforeChange());
  return Rebuild(*this).run();
}

void Upgrade::resolveRebuildLeftovers() { Rebuild(*this).settleBeforeRun(); }

std::string Upgrade::leftAfterRebuilds() {
  return leftBehind.empty() ? stop::leftByNothing() : leftBehind;
}

}  // namespace velmor
