// Which signals ask a program to end (SIGINT, SIGTERM, SIGHUP), and which of them its caller set
// to be ignored: velmor and velmor-cmd take them alike. A signal ignored at start stays ignored
// (nohup ignores SIGHUP, a script's background job SIGINT and SIGQUIT), in the program and in
// what it starts, as a shell's commands do. A closed standard output or standard error ends
// nothing: SIGPIPE is ignored, and a write to the closed stream fails instead.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace velmor::signals {

// Called first thing in main, before any other thread exists and before any library installs a
// handler: notes what was ignored at start, blocks the three stop signals in this thread and so
// in every thread started later (the database client library installs handlers of its own for
// SIGINT and SIGTERM that shut its engine down: they must never run), and ignores SIGPIPE. Later
// calls change nothing. 0, or the error of blocking.
int takeOver();

bool ignoredAtStart(int number);

// The stop signals that were not ignored at start: those a program waits for.
sigset_t heard();

// Sets what a started program gets: no signal blocked, the stop signals and SIGPIPE at their
// default action, except those ignored at start, which it inherits ignored. The flags it needs
// are added to flags. 0, or the error of the attribute calls.
int prepare(posix_spawnattr_t& attributes, short& flags);

}  // namespace velmor::signals
