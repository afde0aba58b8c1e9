// The rebuild by backup and restore. The database at its path is never anything but complete:
// the restore goes into a side file, which takes the database's place by one rename only once
// it opens, is online and holds every table of the original with the same row count; until
// then the original keeps its name (and a second name, "...tmp", while the rename happens).
// Whatever a stop, a kill or a power cut leaves behind is found and resolved by the next
// rebuild and the next run.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <set>

#include "app/upgrade.h"
#include "env/platform.h"
#include "env/support.h"

namespace velmor {

namespace {

const char* const kFailed = "Rekonstrukcija nije uspela - baza je ostavljena kakva je bila.";
const char* const kStopped = "Rekonstrukcija je prekinuta - baza je ostavljena kakva je bila.";
const std::string kLeftover = "Ostatak prekinute rekonstrukcije: ";

// A path as one word of a batch line, so that blanks or signs in it never split or chain it.
std::string word(const std::string& path) { return "\"" + path + "\""; }

// A double quote would end the word early, a line break would start a command of its own, and
// a NUL would cut the path short.
bool fitsInWord(const std::string& path) {
  return path.find('"') == std::string::npos && !db::hasControlCharacter(path);
}

// The file's identity; 0 when there is no file.
ino_t inode(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return 0;
  return info.st_ino;
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// What a database holds, as far as telling a complete copy from a cut-short one needs.
struct Census {
  bool opened = false;
  std::string error;   // why it did not open
  bool inUse = false;  // another process holds it
  int shutdownMode = 0;
  std::map<std::string, long long> rows;  // table -> row count
  std::set<std::string> activeIndexes;
};

std::string quotedName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::vector<std::string> column(db::Query& query, const std::string& select) {
  query.setSql({select});
  query.open();
  std::vector<std::string> values;
  for (; !query.eof(); query.next()) values.push_back(query.fieldText(0));
  query.close();
  return values;
}

// Opens the database once; with counted, also counts the rows of every table. A stop is no
// finding about the database: it goes on to the caller.
Census takeCensus(const std::string& path, bool counted) {
  Census census;
  db::Connection connection;
  env::connectionSetup(connection, path);
  try {
    connection.connect();
  } catch (const db::Interrupted&) {
    throw;
  } catch (const db::Error& error) {
    census.error = firstLine(error.what());
    census.inUse = error.databaseInUse();
    if (error.databaseShutDown()) census.shutdownMode = 3;
    return census;
  }
  census.opened = true;
  db::Query query(&connection);
  census.shutdownMode = std::stoi(column(query, "SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE")[0]);
  if (!counted) return census;
  for (const std::string& table :
       column(query,
              "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE "
              "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL AND "
              "RDB$EXTERNAL_FILE IS NULL")) {
    census.rows[table] = std::stoll(column(query, "SELECT COUNT(*) FROM " + quotedName(table))[0]);
  }
  for (const std::string& index :
       column(query,
              "SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
              "AND COALESCE(RDB$INDEX_INACTIVE, 0) = 0")) {
    census.activeIndexes.insert(index);
  }
  return census;
}

std::string shutdownText(int mode) {
  return std::string("u režimu gašenja (") +
         (mode == 1   ? "multi"
          : mode == 2 ? "single"
                      : "full") +
         " shutdown)";
}

// Why candidate is not a complete copy of original; empty when it is. A copy is complete when
// it opens, is online, and has every table of the original with the same number of rows and
// every index of the original active (gbak has reported success for restores whose indexes
// were never built).
std::string incompleteness(const Census& original, const Census& candidate) {
  if (!candidate.opened) return "ne otvara se: " + candidate.error;
  if (candidate.shutdownMode != 0) return shutdownText(candidate.shutdownMode);
  for (const auto& [table, count] : original.rows) {
    auto found = candidate.rows.find(table);
    if (found == candidate.rows.end()) return "nedostaje tabela " + table;
    if (found->second != count) {
      return "tabela " + table + " ima " + std::to_string(found->second) + " redova umesto " +
             std::to_string(count);
    }
  }
  for (const std::string& index : original.activeIndexes) {
    if (candidate.activeIndexes.count(index) == 0) return "indeks " + index + " nije aktivan";
  }
  return {};
}

}  // namespace

// One rebuild of the database at dbpath, or the clean-up of an earlier one that was cut off.
class RebuildFiles {
 public:
  explicit RebuildFiles(Upgrade& upgrade)
      : upgrade_(upgrade),
        database_(upgrade.dbpath()),
        original_(database_ + "tmp"),
        restored_(database_ + "new"),
        backup_(env::inWorkingFolder("backups.fbk")),
        newBackup_(backup_ + "new") {}

  bool fitInWords() const {
    for (const std::string* path : {&database_, &original_, &restored_, &backup_, &newBackup_}) {
      if (!fitsInWord(*path)) return false;
    }
    return true;
  }

  // Shown in the log list and written to log.txt.
  void say(const std::string& text) {
    upgrade_.poruka(text);
    env::writelog(text);
  }

  // Resolves what a rebuild that was cut off left behind, never deleting or replacing the only
  // complete copy. False when something is left that a person must look at.
  bool resolveLeftovers() {
    if (database_.empty() || db::reachedThroughServer(database_)) return true;
    bool clear = true;
    if (inode(original_) != 0) clear = resolveOriginal();
    // The side files are made while the database at its path is the untouched original.
    if (inode(restored_) == 0 && inode(newBackup_) == 0) return clear;
    const Census census = takeCensus(database_, false);
    for (const auto& [path, what] : {std::pair{&restored_, "nedovršen povraćaj "},
                                     std::pair{&newBackup_, "nedovršena rezervna kopija "}}) {
      if (inode(*path) == 0) continue;
      if (census.opened && census.shutdownMode == 0) {
        std::remove(path->c_str());
        say(kLeftover + what + *path + " - obrisano.");
      } else {
        say(kLeftover + what + *path + " - ostavljeno: baza " + database_ + " se ne otvara.");
        clear = false;
      }
    }
    return clear;
  }

  Upgrade::RebuildOutcome run() {
    if (!fitInWords()) {
      return fail("Putanja baze " + db::escapeControlCharacters(database_) +
                  " ne može da bude deo komande.");
    }
    if (db::reachedThroughServer(database_)) return backupOnly();
    if (!resolveLeftovers())
      return fail("Rekonstrukcija nije pokrenuta: ostaci ranije rekonstrukcije su ostavljeni.");
    const Census start = takeCensus(database_, false);
    if (!start.opened) return fail("Baza " + database_ + " se ne otvara: " + start.error);
    originalInode_ = inode(database_);
    try {
      const Upgrade::RebuildOutcome outcome = rebuild();
      if (outcome == Upgrade::RebuildOutcome::Failed) putOriginalBack();
      return outcome;
    } catch (const db::Interrupted&) {
      putOriginalBack();
      say(inode(database_) == originalInode_ ? kStopped
                                             : "Rekonstrukcija je prekinuta pošto je povraćena "
                                               "baza već zauzela mesto originalne.");
      throw;
    } catch (const std::exception& error) {
      putOriginalBack();
      // Said in the log list too; the error itself goes on to the error box.
      try {
        fail(firstLine(error.what()));
      } catch (...) {
      }
      throw;
    }
  }

 private:
  Upgrade::RebuildOutcome rebuild() {
    if (!makeBackup()) return Upgrade::RebuildOutcome::Failed;

    const int restore = run(std::string(platform::kBackupTool) + " -c -v -user SYSDBA " +
                                word(backup_) + " " + word(restored_),
                            true);
    pause(500);
    if (restore != 0) {
      return fail("Povraćaj iz rezervne kopije nije uspeo (gbak je završio sa kodom " +
                  std::to_string(restore) + ").");
    }

    say("Provera povraćene baze " + restored_);
    const std::string missing =
        incompleteness(takeCensus(database_, true), takeCensus(restored_, true));
    if (!missing.empty()) {
      return fail("Povraćena baza nije potpuna: " + missing + ".");
    }

    // The original keeps a second name until the restored file has taken its place.
    const int linked = run("mklink /H " + word(original_) + " " + word(database_), false);
    pause(500);
    if (linked != 0 || inode(original_) != originalInode_) {
      return fail("Originalna baza nije mogla da dobije drugo ime " + original_ + ".");
    }
    const int moved = run("move " + word(restored_) + " " + word(database_), false);
    if (moved != 0 && inode(database_) == originalInode_) {
      return fail("Povraćena baza nije mogla da zauzme mesto originalne " + database_ + ".");
    }
    run("del " + word(original_), false);
    env::writelog("Rekonstrukcija je završena.");
    return Upgrade::RebuildOutcome::Done;
  }

  // The backup is made under a side name and takes the name "backups.fbk" only when gbak ended
  // well: a cut-short backup never passes for one, and an earlier backup stays until then.
  bool makeBackup() {
    std::remove(newBackup_.c_str());
    const int status = run(std::string(platform::kBackupTool) + " -v -t -user SYSDBA " +
                               word(database_) + " " + word(newBackup_),
                           true);
    pause(500);
    if (status != 0 || inode(newBackup_) == 0) {
      std::remove(newBackup_.c_str());
      fail("Rezervna kopija nije napravljena (gbak je završio sa kodom " + std::to_string(status) +
           ").");
      return false;
    }
    if (run("move " + word(newBackup_) + " " + word(backup_), false) != 0 ||
        inode(newBackup_) != 0) {
      std::remove(newBackup_.c_str());
      fail("Rezervna kopija nije mogla da se sačuva kao " + backup_ + ".");
      return false;
    }
    return true;
  }

  // A database on a server's machine can be neither checked nor replaced from here.
  Upgrade::RebuildOutcome backupOnly() {
    try {
      if (!makeBackup()) return Upgrade::RebuildOutcome::Failed;
    } catch (const db::Interrupted&) {
      std::remove(newBackup_.c_str());
      say(kStopped);
      throw;
    } catch (...) {
      std::remove(newBackup_.c_str());
      throw;
    }
    say("Baza " + database_ + " je na serveru: rezervna kopija je u " + backup_ +
        ", a povraćaj mora da se uradi na računaru servera. Baza nije menjana.");
    return Upgrade::RebuildOutcome::BackupOnly;
  }

  // Undoes this rebuild's own files: the database at its path is the original again.
  void putOriginalBack() {
    std::remove(newBackup_.c_str());
    if (originalInode_ != 0 && inode(database_) != originalInode_ &&
        inode(original_) == originalInode_) {
      std::rename(original_.c_str(), database_.c_str());
    }
    std::remove(restored_.c_str());
    if (originalInode_ != 0 && inode(original_) == originalInode_ &&
        inode(database_) == originalInode_) {
      std::remove(original_.c_str());
    }
  }

  // The original "...tmp" that a rebuild cut off left beside the database.
  bool resolveOriginal() {
    if (inode(original_) == inode(database_)) {
      std::remove(original_.c_str());
      say(kLeftover + original_ + " je drugo ime iste baze - uklonjeno.");
      return true;
    }
    if (inode(database_) == 0) {
      if (!putBack()) return false;
      say(kLeftover + "baze nije bilo na " + database_ + "; originalna baza vraćena iz " +
          original_ + ".");
      return true;
    }
    const Census original = takeCensus(original_, true);
    const Census current = takeCensus(database_, true);
    if (original.inUse || current.inUse) {
      say(kLeftover + original_ + " ostavljen: baza je otvorena u drugom procesu.");
      return false;
    }
    const std::string originalMissing = incompleteness({}, original);
    const std::string currentMissing = incompleteness(original, current);
    if (originalMissing.empty() && currentMissing.empty()) {
      std::remove(original_.c_str());
      say(kLeftover + database_ + " je potpuna povraćena baza; originalna baza " + original_ +
          " obrisana.");
      return true;
    }
    // A restore that was cut short stays shut down (or does not open at all); the original
    // beside it is the complete copy.
    if (originalMissing.empty() && (!current.opened || current.shutdownMode != 0)) {
      if (!putBack()) return false;
      say(kLeftover + database_ + " je nedovršen povraćaj (" + currentMissing +
          "); originalna baza vraćena iz " + original_ + ".");
      return true;
    }
    say(kLeftover + original_ + " i " + database_ + " se razlikuju (" +
        (originalMissing.empty() ? currentMissing : original_ + " " + originalMissing) +
        "); obe su ostavljene - uporedite ih pre nove rekonstrukcije.");
    return false;
  }

  bool putBack() {
    if (std::rename(original_.c_str(), database_.c_str()) == 0) return true;
    say(kLeftover + original_ + " nije mogao da se vrati na " + database_ + ".");
    return false;
  }

  // Each command is shown before it runs; the window keeps answering while it runs.
  int run(const std::string& command, bool withCredentials) {
    say(command);
    // gbak reads the credentials from its environment: the password stays off every command
    // line, out of "a.bat" and out of the log list.
    const env::Environment credentials = {{"ISC_USER", "SYSDBA"},
                                          {"ISC_PASSWORD", env::adminPassword()}};
    return env::runbatch(command, withCredentials ? credentials : env::Environment{},
                         [this] { upgrade_.window().keepAnswering(); });
  }

  void pause(int milliseconds) {
    env::waitWhileAnswering(milliseconds, [this] { upgrade_.window().keepAnswering(); });
  }

  Upgrade::RebuildOutcome fail(const std::string& reason) {
    if (!reason.empty()) say(reason);
    say(kFailed);
    return Upgrade::RebuildOutcome::Failed;
  }

  Upgrade& upgrade_;
  const std::string database_;
  const std::string original_;
  const std::string restored_;
  const std::string backup_;
  const std::string newBackup_;
  ino_t originalInode_ = 0;
};

Upgrade::RebuildOutcome Upgrade::rebuild(const std::string& accessCodeTyped) {
  if (accessCodeTyped != env::accessCode()) return RebuildOutcome::NotStarted;
  if (!env::fileExists(env::inWorkingFolder(platform::kBackupTool))) {
    return RebuildOutcome::NotStarted;
  }
  if (!env::fileExists(env::inWorkingFolder(platform::kClientLibraryFile))) {
    return RebuildOutcome::NotStarted;
  }
  return RebuildFiles(*this).run();
}

bool Upgrade::resolveRebuildLeftovers() {
  RebuildFiles files(*this);
  return !files.fitInWords() || files.resolveLeftovers();
}

}  // namespace velmor
