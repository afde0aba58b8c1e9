// What a rebuild made beside the database, finished or undone from its record (the rebuild's
// own undoing, or a later start's after a kill or a power cut), and what bears the rebuild's
// names without a record. What to do is decided by rebuild_rules; this carries it out and says
// what it did.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/rebuild_record.h"
#include "app/rebuild_rules.h"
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

class Settling {
 public:
  // say shows a line in the log list and writes it to log.txt; answer lets the window answer
  // while the database is waited for.
  Settling(const DatabaseFiles& files, std::function<void(const std::string&)> say,
           std::function<void()> answer);

  // What an earlier rebuild left beside the database: settled from its record, or, without
  // one, only what is safe. False, with the reason, when something stays that a rebuild must
  // not touch.
  bool settleLeftovers(std::string& why);
  // Finishes or undoes what the record says. afterCutOff: found by a later start (said in the
  // log list, and the shutdown as the record says); otherwise this rebuild's own undoing, with
  // shutDown whether it shut the database down. True when nothing of the rebuild is left, and
  // the record is gone.
  bool settle(RebuildRecord& record, bool afterCutOff, bool shutDown);

  bool rebuildRunning() const { return running_; }
  // The database stays shut down: another program held it all the while.
  bool leftShutDown() const { return leftShutDown_; }
  const std::vector<std::string>& problems() const { return problems_; }  // what undoing met
  const std::vector<std::string>& left() const { return left_; }          // files left for a person
  void addProblem(const std::string& problem) { problems_.push_back(problem); }

 private:
  bool unexplained(std::string& why);
  bool problem(const std::string& path, const std::string& what);
  bool removeFile(const std::string& path);
  bool bringOnline(bool afterCutOff);
  rebuild_rules::Names names() const;

  const DatabaseFiles& files_;
  std::function<void(const std::string&)> say_;
  std::function<void()> answer_;
  bool running_ = false;
  bool leftShutDown_ = false;
  std::vector<std::string> problems_;
  std::vector<std::string> left_;
};

}  // namespace velmor
