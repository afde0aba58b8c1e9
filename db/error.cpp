// A failure of the database layer and what its engine codes tell, and the request to stop that
// ends a run between statements.
#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "db/fb.h"
#include "db/internal.h"

namespace velmor::db {

namespace {

// Process-wide flag set by requestStop and never cleared in this code. It must be lock-free
// because a signal handler sets it.
std::atomic<bool> stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

bool hasCode(const std::vector<long>& codes, long code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

Error::Error(const std::string& message, std::string statement, std::vector<long> codes,
             int systemError, std::string namedFile)
    : std::runtime_error(message),
      statement_(std::move(statement)),
      codes_(std::move(codes)),
      systemError_(systemError),
      namedFile_(std::move(namedFile)) {}

// Keeps the cause's statement, codes, system error and file, and changes only the message.
Error::Error(const std::string& message, const Error& cause)
    : Error(message, cause.statement_, cause.codes_, cause.systemError_, cause.namedFile_) {}

bool Error::hasCode(long code) const { return db::hasCode(codes_, code); }

bool Error::databaseInUse() const { return internal::databaseInUse(codes_); }

bool Error::databaseShutDown() const { return hasCode(isc_shutdown); }

bool Error::alreadyOnline() const { return hasCode(isc_bad_shutdown_mode); }

// Both codes must be present; either one alone does not count.
bool Error::indexCreationRefused() const {
  return hasCode(isc_no_meta_update) && hasCode(isc_idx_create_err);
}

const char* Interrupted::what() const noexcept {
  return "Zatraženo je zatvaranje programa; rad je prekinut.";
}

void requestStop() noexcept { stop.store(true); }

namespace {
// Per-thread nesting depth. Two nested StopDeferred scopes make it 2, and stopRequested stays
// false until both have ended.
thread_local int stopsDeferred = 0;
}  // namespace

// A request made while deferred is not lost: the flag stays set and is seen once this thread's
// depth returns to 0.
bool stopRequested() noexcept { return stopsDeferred == 0 && stop.load(); }

StopDeferred::StopDeferred() noexcept { ++stopsDeferred; }
StopDeferred::~StopDeferred() { --stopsDeferred; }

void throwIfStopRequested() {
  if (stopRequested()) throw Interrupted();
}

namespace internal {

bool databaseInUse(const std::vector<long>& codes) {
  // Any one of the four conflict or lock codes is enough.
  return hasCode(codes, isc_instance_conflict) || hasCode(codes, isc_already_opened) ||
         hasCode(codes, isc_lock_conflict) || hasCode(codes, isc_lock_timeout);
}

}  // namespace internal

}  // namespace velmor::db
