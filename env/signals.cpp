#include "env/signals.h"

#include <pthread.h>

#include <mutex>

namespace velmor::signals {

namespace {

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};

// Read once, before anything can change a disposition; only read afterwards.
std::once_flag taken;
sigset_t ignored;
int blockError = 0;

bool isIgnored(int number) {
  struct sigaction action {};
  return ::sigaction(number, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
         action.sa_handler == SIG_IGN;
}

sigset_t stops() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kStops) sigaddset(&set, number);
  return set;
}

}  // namespace

int takeOver() {
  std::call_once(taken, [] {
    sigemptyset(&ignored);
    for (int number : kStops) {
      if (isIgnored(number)) sigaddset(&ignored, number);
    }
    if (isIgnored(SIGPIPE)) sigaddset(&ignored, SIGPIPE);
    const sigset_t blocked = stops();
    blockError = ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
  });
  return blockError;
}

bool ignoredAtStart(int number) {
  takeOver();
  return sigismember(&ignored, number) == 1;
}

sigset_t heard() {
  takeOver();
  sigset_t set = stops();
  for (int number : kStops) {
    if (sigismember(&ignored, number) == 1) sigdelset(&set, number);
  }
  return set;
}

int prepare(posix_spawnattr_t& attributes, short& flags) {
  takeOver();
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    if (sigismember(&ignored, number) == 1) {
      // A library may have put a handler of its own in place (the database client does for
      // SIGINT and SIGTERM), which a started program would get back at its default action.
      // Blocked here in every thread, the signal never reached that handler anyway.
      ::signal(number, SIG_IGN);
    } else {
      sigaddset(&defaults, number);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  if (const int error = ::posix_spawnattr_setsigmask(&attributes, &none); error != 0) return error;
  if (const int error = ::posix_spawnattr_setsigdefault(&attributes, &defaults); error != 0) {
    return error;
  }
  flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  return 0;
}

}  // namespace velmor::signals
