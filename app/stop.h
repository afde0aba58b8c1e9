// How the program takes the signals that ask it to end (SIGINT, SIGTERM, SIGHUP): the first asks
// the work in progress to stop (a run stops before its next statement, a rebuild ends its
// command and undoes or finishes what it made); a second ends the program at once, whatever it
// waits for (the database engine may never answer), and says on standard error what is left.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmor::stop {

// Blocks the three signals in the calling thread and in every thread it starts later (call it
// before any other thread exists, so that neither the database engine's handlers nor a busy
// thread can take them) and takes on a thread of its own those that were not ignored when the
// program started (env/signals.h: the others stay ignored). The first requests the stop
// (db::requestStop) and calls onFirst with its number on that thread; a second writes the
// line of setLeftIfEndedNow to standard error and ends the process with 128 + its number. False
// when the signals could not be taken (they then end the program as usual).
bool takeSignals(std::function<void(int)> onFirst);

// The first stop, asked for by something other than a signal (the display went away): the stop
// is requested, and from now on a SIGINT or SIGTERM is the second.
void requestWithoutSignal();

// What a program ended at once now leaves, as one line of standard error (the second stop's);
// the work in progress keeps it true. Safe from any thread.
void setLeftIfEndedNow(std::string line);

// The lines. Paths are shown with their control characters escaped.
std::string leftByNothing();
std::string leftByRun();
// A rebuild that has changed nothing yet.
std::string leftByRebuildBeforeChange();
// Whether the database is in the rebuild's shutdown: Maybe only while that is being changed.
enum class ShutDown { No, Maybe, Yes };
// A rebuild whose record says what it made, before the swap or while undoing it.
std::string leftByRebuild(const std::string& database, const std::string& record,
                          ShutDown shutDown);
// A rebuild moving the restored file onto the database's path: either file may be there.
std::string leftByRebuildSwapping(const std::string& database, const std::string& second,
                                  const std::string& record);
// A rebuild after the swap: the restored database is in place.
std::string leftByRebuildAfterSwap(const std::string& database, const std::string& second);
// A start settling what an earlier rebuild left (record: empty when there is none).
std::string leftBySettling(const std::string& database, const std::string& record,
                           bool mayBeShutDown);
// What a rebuild, or a start's settling, could not undo: problems and left as the rebuild's
// lines give them (paths already shown), record empty when it is gone.
std::string leftByUnfinishedUndo(const std::string& database, const std::string& record,
                                 bool leftShutDown, const std::vector<std::string>& problems,
                                 const std::vector<std::string>& left);

}  // namespace velmor::stop
