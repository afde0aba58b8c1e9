// What a rebuild made beside the database, finished or undone from its record (the rebuild's
// own undoing, or a later start's after a kill or a power cut), and what bears the rebuild's
// names without a record. What to do is decided by rebuild_rules::decide; this carries out that
// decision alone and says what it did.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/rebuild_record.h"
#include "app/rebuild_rules.h"
#include "app/stop.h"
#include "db/fb.h"

namespace velmor {

// The database's file and the names a rebuild gives beside it.
struct DatabaseFiles {
  std::string file;     // the database's file: a symbolic link is followed to the file it names
  std::string second;   // file + "tmp": the original's second name during the swap
  std::string restore;  // file + "new": the restore's side file
  std::string record;   // the rebuild's record
  // Nothing, with why, when the path is a symbolic link to nothing.
  static std::optional<DatabaseFiles> of(const std::string& path, std::string& why);
};

// The lines of a text, without blank ones, each as it can be shown (a command's or the engine's
// text may hold any character).
std::vector<std::string> shownLines(const std::string& text);

// A connection of the rebuild: to the file on this machine, through this process's engine
// alone, so that what holds the database is this process and what refuses is the engine.
void rebuildConnection(db::Connection& connection, const std::string& file);

// A new name for a file that never replaces another.
bool renameWithoutReplacing(const std::string& from, const std::string& to);

// Removes the name and puts its folder's entries on the disk. 0, or the system's error; a name
// already gone is none.
int removeName(const std::string& path);

class Settling {
 public:
  // say shows a line in the log list and writes it to log.txt; answer lets the window answer
  // while the database is waited for.
  Settling(const DatabaseFiles& files, std::function<void(const std::string&)> say,
           std::function<void()> answer);

  // What a start leaves for the rebuild or the run that it begins.
  enum class Start {
    Clear,    // nothing stays that a rebuild must not touch
    Refused,  // something stays that a rebuild must not touch; a run goes on
    Stopped,  // a run must not start either: a rebuild runs, or the database is missing
  };
  // What an earlier rebuild left beside the database, settled as rebuild_rules::decide says
  // from its record or its absence. Refused and Stopped come with the reason.
  Start settleLeftovers(std::string& why);

  // What this rebuild would do with what it made: record is its own, shutDown whether it shut
  // the database down. Carried out by undo, which says nothing of it in the list; true when
  // nothing of the rebuild is left, and the record is gone.
  rebuild_rules::Decision decide(const RebuildRecord& record, bool shutDown) const;
  bool undo(const rebuild_rules::Decision& decision, RebuildRecord& record);

  // The database stays shut down: another program held it all the while.
  bool leftShutDown() const { return leftShutDown_; }
  // A record of a rebuild of this database stays beside it (unreadable, or not carried out).
  bool recordKept() const { return recordKept_; }
  const std::vector<std::string>& problems() const { return problems_; }  // what undoing met
  const std::vector<std::string>& left() const { return left_; }          // files left for a person
  void addProblem(const std::string& problem) { problems_.push_back(problem); }

 private:
  rebuild_rules::Decision decide(const RebuildRecord* record, bool shutDown) const;
  struct Carried {
    bool done = false;             // everything was done (what was not is in problems_, left_)
    bool databaseMissing = false;  // the database's name could not be given back
  };
  // Carries the decision out. afterCutOff: found by a start, and said in the log list.
  Carried carryOut(const rebuild_rules::Decision& decision, RebuildRecord* record,
                   bool afterCutOff);
  bool remove(const std::string& path, const std::string& said, bool afterCutOff);
  void problem(const std::string& path, const std::string& what, bool afterCutOff);
  bool bringOnline(bool afterCutOff);
  // What a program ended at once leaves while the decision is carried out.
  void sayLeft(const RebuildRecord* record, bool afterCutOff, stop::ShutDown shutDown) const;

  const DatabaseFiles& files_;
  std::function<void(const std::string&)> say_;
  std::function<void()> answer_;
  bool leftShutDown_ = false;
  bool recordKept_ = false;
  std::vector<std::string> problems_;
  std::vector<std::string> left_;
};

}  // namespace velmor
