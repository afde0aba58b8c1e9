// The rebuild by backup and restore.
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
// Cut-offs: a record beside the database says what the rebuild made and how far it got; the
// next start finishes or undoes exactly that. Without a record nothing is deleted, renamed over
// or brought online.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/census.h"
#include "app/rebuild_record.h"
#include "app/upgrade.h"
#include "env/platform.h"
#include "env/support.h"

namespace velmor {

namespace {

const char* const kDone = "Rekonstrukcija je završena.";
const char* const kFailed = "Rekonstrukcija nije uspela - baza je ostavljena kakva je bila.";
const char* const kFailedShutDown =
    "Rekonstrukcija nije uspela - baza nije zamenjena, ali je ostala u režimu gašenja.";
const char* const kStopped = "Rekonstrukcija je prekinuta - baza je ostavljena kakva je bila.";
const char* const kNotStarted = "Rekonstrukcija nije pokrenuta: ";
const std::string kLeftover = "Ostatak prekinute rekonstrukcije: ";

// A path as one word of a batch line, so that blanks or signs in it never split or chain it.
std::string word(const std::string& path) { return "\"" + path + "\""; }

// A double quote would end the word early, a line break would start a command of its own, and
// a NUL would cut the path short.
bool fitsInWord(const std::string& path) {
  return path.find('"') == std::string::npos && !db::hasControlCharacter(path);
}

// The lines a command wrote to its standard error, without blank ones.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) out.push_back(line);
    start = end + 1;
  }
  return out;
}

std::string capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

std::string uncapitalized(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// A new name for a file that never replaces another.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

long long fileSize(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// A connection of the rebuild: to the file on this machine, through this process's engine
// alone, so that what holds the database is this process and what refuses is the engine.
void setUp(db::Connection& connection, const std::string& file) {
  env::connectionSetup(connection, file);
  connection.inProcessOnly = true;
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

// The file a path names: a symbolic link is followed to the file it names; other paths stay.
std::optional<std::string> databaseFile(const std::string& path, std::string& why) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    why = "putanja " + path + " je simbolička veza do fajla koji ne postoji (" +
          std::strerror(errno) + ")";
    return std::nullopt;
  }
  return std::string(resolved);
}

}  // namespace

// One rebuild of the database at dbpath, or the settling of one that was cut off.
class Rebuild {
 public:
  explicit Rebuild(Upgrade& upgrade)
      : upgrade_(upgrade),
        given_(upgrade.dbpath()),
        backup_(env::inWorkingFolder("backups.fbk")),
        newBackup_(backup_ + "new") {}

  Upgrade::RebuildOutcome run() {
    // A stop starts nothing, not even the look at what an earlier rebuild left.
    db::throwIfStopRequested();
    if (!fitsInWord(given_)) {
      return refuse("putanja baze " + db::escapeControlCharacters(given_) +
                    " ne može da bude deo komande.");
    }
    if (db::reachedThroughServer(given_)) return backupOnly();
    std::string why;
    if (!locate(why)) return refuse(why + ".");
    if (!fitsInWord(database_) || !fitsInWord(backup_)) {
      return refuse("putanja " + db::escapeControlCharacters(database_) + " ili " +
                    db::escapeControlCharacters(backup_) + " ne može da bude deo komande.");
    }
    try {
      if (!settleLeftovers(why)) return refuse(why);
    } catch (const env::IoError& error) {
      return refuse(uncapitalized(error.what()));
    }

    // The database as it is now: one file, online, attached by nobody else.
    struct stat info {};
    if (::lstat(database_.c_str(), &info) != 0) {
      return refuse("baza " + database_ + " ne postoji (" + std::strerror(errno) + ").");
    }
    if (!S_ISREG(info.st_mode)) return refuse(database_ + " nije obična datoteka.");
    if (info.st_nlink > 1) {
      return refuse("baza " + database_ + " ima još jedno ime (tvrdu vezu): posle zamene bi to " +
                    "ime i dalje vodilo do stare baze.");
    }
    try {
      db::Connection connection;
      setUp(connection, database_);
      connection.connect();
      const int mode = shutdownMode(connection);
      if (mode != 0) {
        return refuse("baza " + database_ + " je " + shutdownText(mode) +
                      ", a nije je ugasio Velmor; ostavljena je takva.");
      }
    } catch (const db::Error& error) {
      return refuse(refusal(error));
    }

    RebuildRecord::Content content;
    content.process = ::getpid();
    content.database = database_;
    content.original = FileId{info.st_dev, info.st_ino};
    content.step = RebuildRecord::Step::ShutDown;
    content.shutDown = true;
    std::optional<RebuildRecord> record;
    try {
      record = RebuildRecord::create(recordPath_, content);
    } catch (const env::IoError& error) {
      return refuse(uncapitalized(error.what()));
    }
    if (!record) return refuse("rekonstrukcija baze " + database_ + " je upravo pokrenuta.");
    record_ = &*record;

    try {
      return rebuild();
    } catch (const db::Interrupted&) {
      const bool swapped = record_ == nullptr || fileId(database_) == record_->content().restored;
      if (record_ != nullptr) settle(*record_, false);
      say(swapped ? "Rekonstrukcija je prekinuta pošto je povraćena baza već zauzela mesto "
                    "originalne."
                  : kStopped);
      throw;
    } catch (const std::exception& error) {
      // Said in the log list too; the error itself goes on to the error box.
      try {
        if (record_ != nullptr) settle(*record_, false);
        for (const std::string& line : lines(error.what())) say(line);
        say(kFailed);
      } catch (...) {
      }
      throw;
    }
  }

  // At the start of a run: what a rebuild left beside the database. Raises when the run must
  // not go on (a rebuild runs, or the database is missing).
  void settleBeforeRun() {
    db::throwIfStopRequested();
    if (given_.empty() || !fitsInWord(given_) || db::reachedThroughServer(given_)) return;
    std::string why;
    if (!locate(why)) return;  // the connection check says why the path does not open
    if (!fitsInWord(database_)) return;
    settleLeftovers(why);
    if (running_ || (!fileId(database_) && fileId(original_))) {
      const std::string text = capitalized(why) + " Nadgradnja nije pokrenuta; baza nije menjana.";
      say(text);
      throw std::runtime_error(text);
    }
  }

 private:
  // Fixes the file's paths: beside the file the database path names.
  bool locate(std::string& why) {
    const std::optional<std::string> file = databaseFile(given_, why);
    if (!file) return false;
    database_ = *file;
    original_ = database_ + "tmp";
    restored_ = database_ + "new";
    recordPath_ = RebuildRecord::pathFor(database_);
    return true;
  }

  // Settles what an earlier rebuild left. False, with the reason, when something stays that a
  // rebuild must not touch.
  bool settleLeftovers(std::string& why) {
    std::optional<RebuildRecord> left;
    long process = 0;
    switch (RebuildRecord::open(recordPath_, left, process)) {
      case RebuildRecord::Found::Running:
        running_ = true;
        why = "rekonstrukcija baze " + database_ + " je u toku (Velmor, proces " +
              std::to_string(process) + ").";
        return false;
      case RebuildRecord::Found::Unreadable:
        why = "zapis " + recordPath_ + " ne može da se pročita.";
        say(kLeftover + "zapis " + recordPath_ +
            " ne može da se pročita; ostavljen je, kao i svi fajlovi rekonstrukcije - uporedite " +
            database_ + " sa " + original_ + " i " + restored_ + " ako postoje.");
        return false;
      case RebuildRecord::Found::Left:
        if (settle(*left, true)) return unexplained(why);
        why = "ostaci ranije rekonstrukcije su ostavljeni (" + recordPath_ + ").";
        return false;
      case RebuildRecord::Found::None:
        break;
    }
    return unexplained(why);
  }

  // Files that bear the rebuild's names without a record that the rebuild made them. Only a
  // second name of the database itself goes, and a database missing from its path gets its
  // name back; everything else stays for a person to compare.
  bool unexplained(std::string& why) {
    const std::optional<FileId> database = fileId(database_);
    if (const std::optional<FileId> second = fileId(original_)) {
      if (second == database) {
        if (::unlink(original_.c_str()) == 0) {
          flushFolderOf(original_);
          say(kLeftover + original_ + " je drugo ime iste baze - uklonjeno.");
        }
      } else if (!database && renameWithoutReplacing(original_, database_)) {
        flushFolderOf(database_);
        say(kLeftover + "baze nije bilo na " + database_ + "; baza vraćena iz " + original_ + ".");
      }
    }
    bool clear = true;
    for (const std::string& path : {original_, restored_, newBackup_}) {
      if (!fileId(path)) continue;
      clear = false;
      say(kLeftover + path + " postoji, a nema zapisa da ga je napravio Velmor: ostavljen je. " +
          "Uporedite ga sa bazom " + database_ + " pa ga uklonite ili premestite.");
    }
    if (!fileId(database_) && fileId(original_)) {
      why = "baze nema na " + database_ + ", a " + original_ + " nije mogao da dobije njeno ime.";
      return false;
    }
    if (!clear) why = "fajlovi sa imenima koja rekonstrukcija koristi su ostavljeni.";
    return clear;
  }

  // Finishes or undoes what the record says, from the files' identities. afterCutOff: found by
  // a later start (said in the log list); otherwise this rebuild's own undoing. True when
  // nothing of the rebuild is left, and the record is gone.
  bool settle(RebuildRecord& record, bool afterCutOff) {
    const RebuildRecord::Content& c = record.content();
    auto tell = [&](const std::string& text) {
      if (afterCutOff) say(kLeftover + text);
    };
    if (c.database != database_) {
      say(kLeftover + "zapis " + record.path() + " je za drugu bazu (" + c.database +
          "); ostavljen je.");
      return false;
    }
    hold_.reset();
    bool settled = true;
    std::optional<FileId> database = fileId(database_);
    const bool swapped = c.restored && database == c.restored;
    if (!swapped && !database && fileId(original_) == c.original &&
        renameWithoutReplacing(original_, database_)) {
      flushFolderOf(database_);
      database = c.original;
      tell("baze nije bilo na " + database_ + "; originalna baza vraćena iz " + original_ + ".");
    }
    if (swapped) {
      // The restored file had passed its check when it took the path.
      if (fileId(original_) == c.original) {
        removeFile(original_);
        tell("povraćena baza je već bila na " + database_ + "; originalna baza " + original_ +
             " obrisana.");
      }
    } else if (database == c.original) {
      if (fileId(original_) == c.original) {
        removeFile(original_);
        tell(original_ + " je drugo ime iste baze - uklonjeno.");
      }
      const std::optional<FileId> restored = fileId(restored_);
      if (restored && (c.restored ? restored == c.restored : c.restoreStarted)) {
        removeFile(restored_);
        tell("nedovršen povraćaj " + restored_ + " - obrisano.");
      }
      if ((afterCutOff ? c.shutDown : shutDown_) && !bringOnline(afterCutOff)) settled = false;
    } else {
      say(kLeftover + "na " + database_ + " nije ni originalna ni povraćena baza iz zapisa " +
          record.path() + "; sve je ostavljeno - uporedite " + database_ + " sa " + original_ +
          " i " + restored_ + ".");
      settled = false;
    }
    if (c.backup && fileId(newBackup_) == c.backup) {
      removeFile(newBackup_);
      tell("nedovršena rezervna kopija " + newBackup_ + " - obrisano.");
    }
    if (settled) {
      record.remove();
      if (&record == record_) record_ = nullptr;
    }
    return settled;
  }

  // Brings the original back online after this rebuild's shutdown. After a cut-off the mode is
  // read first: only the single-user shutdown that the rebuild made is ended.
  bool bringOnline(bool afterCutOff) {
    if (afterCutOff) {
      try {
        db::Connection connection;
        setUp(connection, database_);
        connection.connect();
        const int mode = shutdownMode(connection);
        if (mode == 0) return true;
        if (mode != 2) {
          say(kLeftover + "baza " + database_ + " je " + shutdownText(mode) +
              ", a to nije gašenje koje je napravio Velmor; ostavljena je takva.");
          return true;
        }
      } catch (const db::Error& error) {
        if (error.databaseShutDown()) {
          say(kLeftover + "baza " + database_ + " je " + shutdownText(3) +
              ", a to nije gašenje koje je napravio Velmor; ostavljena je takva.");
          return true;
        }
        say(kLeftover + "baza " + database_ +
            " možda je još u režimu gašenja, a ne može da se otvori: " + error.what());
        return false;
      }
    }
    // Another program may hold the database for a moment (it was refused while the rebuild
    // held it): a few tries before giving up.
    std::string last;
    for (int attempt = 0; attempt < 50; ++attempt) {
      try {
        db::Connection connection;
        setUp(connection, database_);
        connection.maintenance = db::Connection::Maintenance::BringOnline;
        connection.connect();
        connection.disconnect();
        if (afterCutOff) say(kLeftover + "baza " + database_ + " vraćena u rad.");
        return true;
      } catch (const db::Error& error) {
        if (error.alreadyOnline()) return true;
        last = error.what();
      }
      // A program just ended (gbak, cut off) lets go of the database a moment later. A stop
      // waits for that too, though not as long.
      if (db::stopRequested()) {
        if (attempt >= 20) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      } else {
        pause(100);
      }
    }
    for (const std::string& line :
         lines("Baza " + database_ + " je ostala u režimu gašenja (single shutdown) jer je drugi " +
               "program drži otvorenom: " + last + "\nKada se taj program zatvori, pokrenite " +
               "Velmor ponovo: vratiće je u rad.")) {
      say(line);
    }
    leftShutDown_ = true;
    return false;
  }

  void removeFile(const std::string& path) {
    if (::unlink(path.c_str()) == 0) flushFolderOf(path);
  }

  Upgrade::RebuildOutcome rebuild() {
    RebuildRecord::Content content = record_->content();

    // 1. Single-user shutdown; the transaction just read is the last before gbak's.
    long long beforeBackup = 0;
    try {
      db::Connection connection;
      setUp(connection, database_);
      connection.maintenance = db::Connection::Maintenance::ShutDownSingle;
      connection.connect();
      shutDown_ = true;
      beforeBackup = currentTransaction(connection);
    } catch (const db::Error& error) {
      return fail("Baza " + database_ +
                  " nije mogla da se ugasi za rekonstrukciju: " + refusal(error));
    }

    // 2. The backup, into a side file that this rebuild made.
    content.step = RebuildRecord::Step::Backup;
    content.backup = makeBackupFile();
    if (!content.backup) {
      return fail("Rezervna kopija ne može da se napravi kao " + newBackup_ + ": " +
                  std::strerror(errno) + ".");
    }
    record_->update(content);
    std::string errors;
    if (const std::string why = backUp(database_, content.backup, errors); !why.empty()) {
      return fail(why, errors);
    }

    // 3. Held from now on; nothing but gbak was in since the shutdown.
    hold_ = std::make_unique<db::Connection>();
    setUp(*hold_, database_);
    long long first = 0;
    try {
      hold_->connect();
      first = currentTransaction(*hold_);
    } catch (const db::Error& error) {
      return fail(
          "Drugi program je otvorio bazu " + database_ +
          " pre nego što ju je rekonstrukcija zauzela posle rezervne kopije: " + error.what());
    }
    if (first < beforeBackup + 2) {
      return fail("Rezervna kopija nije napravljena: gbak nije čitao bazu " + database_ + ".");
    }
    if (first > beforeBackup + 2) {
      return fail("Drugi program je radio sa bazom " + database_ +
                  " dok je pravljena rezervna kopija (transakcije " +
                  std::to_string(beforeBackup + 1) + " do " + std::to_string(first - 1) +
                  " nisu samo gbak-ove): kopija možda nema njegove izmene.");
    }
    pause(500);
    if (const std::string why = keepBackup(content.backup, errors); !why.empty()) {
      return fail(why, errors);
    }

    // 4. The restore, into a side file beside the database.
    content.step = RebuildRecord::Step::Restore;
    content.restoreStarted = true;
    record_->update(content);
    int status = command(std::string(platform::kBackupTool) + " -c -v -user SYSDBA " +
                             word(backup_) + " " + word(restored_),
                         true, errors);
    pause(500);
    if (status != 0 || !fileId(restored_)) {
      return fail("Povraćaj iz rezervne kopije nije uspeo (gbak je završio sa kodom " +
                      std::to_string(status) + ").",
                  errors);
    }
    content.step = RebuildRecord::Step::Check;
    content.restored = fileId(restored_);
    record_->update(content);

    // 5. The check: everything the original holds is in the restored file.
    say("Provera povraćene baze " + restored_);
    const auto answer = [this] { upgrade_.window().keepAnswering(); };
    Census original;
    try {
      original = takeCensus(*hold_, answer);
    } catch (const db::Error& error) {
      return fail("Provera originalne baze nije uspela: " + std::string(error.what()));
    }
    try {
      db::Connection connection;
      setUp(connection, restored_);
      connection.connect();
      const std::string missing = incompleteness(original, takeCensus(connection, answer));
      if (!missing.empty()) return fail("Povraćena baza nije potpuna: " + missing + ".");
    } catch (const db::Error& error) {
      return fail("Povraćena baza nije potpuna: ne otvara se: " + std::string(error.what()));
    }

    // 6. The original's owner, group and permission bits, before the restored file takes its
    // place: whoever could open the database before can open it after.
    struct stat info {};
    if (::lstat(database_.c_str(), &info) != 0) {
      return fail("Baza " + database_ + " ne može da se pročita: " + std::strerror(errno));
    }
    if (::lchown(restored_.c_str(), info.st_uid, info.st_gid) != 0 ||
        ::chmod(restored_.c_str(), info.st_mode & 07777) != 0) {
      return fail("Povraćena baza ne može da dobije vlasnika i prava originalne (" +
                  std::string(std::strerror(errno)) + "); originalna baza je zadržana.");
    }

    // 7. The swap.
    content.step = RebuildRecord::Step::Swap;
    record_->update(content);
    status = command("mklink /H " + word(original_) + " " + word(database_), false, errors);
    pause(500);
    if (status != 0 || fileId(original_) != content.original) {
      return fail("Originalna baza nije mogla da dobije drugo ime " + original_ + ".", errors);
    }
    // Whatever the interpreter says, what counts is which file the path names now.
    command("move " + word(restored_) + " " + word(database_), false, errors);
    if (fileId(database_) != content.restored) {
      return fail("Povraćena baza nije mogla da zauzme mesto originalne " + database_ + ".",
                  errors);
    }
    // From here the restored database is at its path.
    command("del " + word(original_), false, errors);
    hold_.reset();
    if (fileId(original_)) {
      for (const std::string& line : lines(errors)) say(line);
      say("Drugo ime originalne baze " + original_ +
          " nije moglo da se obriše; sledeće pokretanje Velmora će ga obrisati.");
    } else {
      record_->remove();
      record_ = nullptr;
    }
    say(kDone);
    return Upgrade::RebuildOutcome::Done;
  }

  // A database on a server's machine can be neither checked nor replaced from here: only the
  // backup is made.
  Upgrade::RebuildOutcome backupOnly() {
    const std::optional<FileId> made = makeBackupFile();
    if (!made) {
      return refuse(newBackup_ + " postoji, a nema zapisa da ga je napravio Velmor (" +
                    std::strerror(errno) + "): uklonite ga ili premestite.");
    }
    auto removeOwn = [&] {
      if (fileId(newBackup_) == made) removeFile(newBackup_);
    };
    try {
      std::string errors;
      std::string why = backUp(given_, made, errors);
      if (why.empty()) why = keepBackup(made, errors);
      if (!why.empty()) {
        removeOwn();
        return fail(why, errors);
      }
    } catch (const db::Interrupted&) {
      removeOwn();
      say(kStopped);
      throw;
    } catch (const std::exception& error) {
      // Said in the log list too; the error itself goes on to the error box.
      removeOwn();
      for (const std::string& line : lines(error.what())) say(line);
      say(kFailed);
      throw;
    }
    say("Baza " + given_ + " je na serveru: rezervna kopija je u " + backup_ +
        ", a povraćaj mora da se uradi na računaru servera. Baza nije menjana.");
    return Upgrade::RebuildOutcome::BackupOnly;
  }

  // The backup's side file, made empty by this rebuild so that it is never another's; nothing
  // when it cannot be made (errno says why).
  std::optional<FileId> makeBackupFile() {
    const int fd = ::open(newBackup_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return fileId(newBackup_);
  }

  // gbak backs database up into the side file made; why it did not, or nothing.
  std::string backUp(const std::string& database, const std::optional<FileId>& made,
                     std::string& errors) {
    const int status = command(std::string(platform::kBackupTool) + " -v -t -user SYSDBA " +
                                   word(database) + " " + word(newBackup_),
                               true, errors);
    if (status == 0 && fileId(newBackup_) == made && fileSize(newBackup_) > 0) return {};
    return "Rezervna kopija nije napravljena (gbak je završio sa kodom " + std::to_string(status) +
           ").";
  }

  // The side file takes the name backups.fbk; why it did not, or nothing.
  std::string keepBackup(const std::optional<FileId>& made, std::string& errors) {
    const int status = command("move " + word(newBackup_) + " " + word(backup_), false, errors);
    if (status == 0 && fileId(backup_) == made) return {};
    return "Rezervna kopija nije mogla da se sačuva kao " + backup_ + ".";
  }

  // Why the database refused an attach, in the window's words, with the engine's own text.
  std::string refusal(const db::Error& error) const {
    if (error.databaseInUse()) {
      return "baza " + database_ + " je otvorena u drugom programu; zatvorite ga pa pokrenite " +
             "rekonstrukciju ponovo.\n" + error.what();
    }
    return "baza " + database_ + " ne može da se otvori.\n" + std::string(error.what());
  }

  // Each command is shown (and written to log.txt) before it runs; the window keeps answering
  // while it runs. What it wrote to its standard error goes to errors.
  int command(const std::string& text, bool withCredentials, std::string& errors) {
    say(text);
    // gbak reads the credentials from its environment: the password stays off every command
    // line, out of "a.bat" and out of the log list.
    const env::Environment credentials = {{"ISC_USER", "SYSDBA"},
                                          {"ISC_PASSWORD", env::adminPassword()}};
    return env::runbatch(
        text, withCredentials ? credentials : env::Environment{},
        [this] { upgrade_.window().keepAnswering(); }, &errors);
  }

  void pause(int milliseconds) {
    env::waitWhileAnswering(milliseconds, [this] { upgrade_.window().keepAnswering(); });
  }

  // Shown in the log list and written to log.txt.
  void say(const std::string& text) {
    upgrade_.poruka(text);
    env::writelog(text);
  }

  // The rebuild did not start: nothing was changed.
  Upgrade::RebuildOutcome refuse(const std::string& reason) {
    for (const std::string& line : lines(kNotStarted + reason)) say(line);
    return Upgrade::RebuildOutcome::Failed;
  }

  // The rebuild ended without replacing the database: the reason, the command's own error
  // lines, what is undone, and the outcome.
  Upgrade::RebuildOutcome fail(const std::string& reason, const std::string& errors = {}) {
    for (const std::string& line : lines(reason)) say(line);
    for (const std::string& line : lines(errors)) say(line);
    if (record_ != nullptr) settle(*record_, false);
    say(leftShutDown_ ? kFailedShutDown : kFailed);
    return Upgrade::RebuildOutcome::Failed;
  }

  Upgrade& upgrade_;
  const std::string given_;  // the database path as the window has it
  std::string database_;     // the database file (a symbolic link followed)
  std::string original_;
  std::string restored_;
  std::string recordPath_;
  const std::string backup_;
  const std::string newBackup_;
  RebuildRecord* record_ = nullptr;
  std::unique_ptr<db::Connection> hold_;
  bool shutDown_ = false;      // this rebuild shut the database down
  bool running_ = false;       // another rebuild of this database runs
  bool leftShutDown_ = false;  // the database could not be brought back online
};

Upgrade::RebuildOutcome Upgrade::rebuild(const std::string& accessCodeTyped) {
  if (accessCodeTyped != env::accessCode()) return RebuildOutcome::NotStarted;
  if (!env::fileExists(env::inWorkingFolder(platform::kBackupTool))) {
    return RebuildOutcome::NotStarted;
  }
  if (!env::fileExists(env::inWorkingFolder(platform::kClientLibraryFile))) {
    return RebuildOutcome::NotStarted;
  }
  return Rebuild(*this).run();
}

void Upgrade::resolveRebuildLeftovers() { Rebuild(*this).settleBeforeRun(); }

}  // namespace velmor
