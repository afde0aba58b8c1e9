// The upgrade sequence, the view rebuild and the rebuild by backup and restore: the logic of
// the window's handlers, free of widgets so that it runs in tests against a recording window.
#pragma once

#include <string>
#include <utility>

#include "schema/steps.h"

namespace velmor {

class DatabaseHold;

class Upgrade : public Steps {
 public:
  using Steps::Steps;

  // The whole upgrade sequence; raises the first error of any step.
  void nadgradi();
  // The view rebuild.
  void fdpu();
  // The rebuild by backup and restore behind the access code typed into the window. A stop
  // ends it with db::Interrupted, the original database at its path.
  enum class RebuildOutcome { NotStarted, Done, BackupOnly, Failed };
  RebuildOutcome rebuild(const std::string& accessCodeTyped);
  // Finds what a rebuild that was cut off left beside the database, says what it found, and
  // finishes or undoes what the rebuild's record proves; everything else stays for a person.
  // Raises when the run must not go on: a rebuild of the database runs, or the database is
  // missing from its path.
  void resolveRebuildLeftovers();
  // What the rebuilds of this program (and the starts' looks at what a rebuild left) are known
  // to leave once they have ended, as the line of a program ended at once.
  static std::string leftAfterRebuilds();

  // The hold that nadgradi engages once the connection check has succeeded; it must outlive
  // the runs of this object.
  void setHold(DatabaseHold* hold) { hold_ = hold; }

  // What a stop that ended the rebuild left, for standard error; empty when none did.
  const std::string& stopLine() const { return stopLine_; }
  void setStopLine(std::string line) { stopLine_ = std::move(line); }

 private:
  void connectionCheck();
  void settingsDatabaseCheck();

  DatabaseHold* hold_ = nullptr;
  std::string stopLine_;
};

}  // namespace velmor
