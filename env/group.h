// Ending what a program started: its process group is asked to end (SIGTERM) and killed only when
// it has not ended after a grace. gbak runs the database engine, whose locks are shared by every
// program on the machine that uses it: one killed while it holds such a lock leaves every later
// one waiting. velmor and velmor-cmd end their groups alike.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace velmor::group {

// How long a program has to end once asked, before it is killed. gbak, asked, mostly shuts its
// engine down and ends within a tenth of a second; an engine that writes out its cache to a slow
// disk takes longer. Past a few seconds it either waits on something that will not come (a lock
// held by a process that died) or has let the request pass and goes on with its work: only a
// kill ends it.
inline constexpr std::chrono::milliseconds kGrace{5000};

// How long a program must have run before it is asked. gbak's client library hears a request
// only once its shutdown thread waits, some tens of milliseconds after the start; asked earlier,
// it lets the request pass for good and runs on until killed.
inline constexpr std::chrono::milliseconds kHearing{500};

// What is to end: the processes of group id (or, with group false, the process id alone), not
// spared (the caller, when it is one of them; 0 for none).
struct Target {
  pid_t id = 0;
  bool group = true;
  pid_t spared = 0;
};

// Asks the target to end once each of its processes has run kHearing, waits up to grace for
// ended() to say it has, and kills what is left of it, the spared process excepted. meanwhile runs
// about every millisecond of the wait. True when it ended without the kill.
bool end(const Target& target, std::chrono::steady_clock::duration grace,
         const std::function<bool()>& ended, const std::function<void()>& meanwhile);

// Kills what is left of the target, the spared process excepted.
void kill(const Target& target);

// A process of the target other than the spared one still runs (one that has ended, reaped or
// not, no longer does).
bool running(const Target& target);

// The process has ended: it is gone, or ended and not yet reaped. False while it may still run
// (also when that cannot be read).
bool ended(pid_t id);

}  // namespace velmor::group
