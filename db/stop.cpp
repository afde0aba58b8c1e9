// Error codes of a failure, and the request to stop that ends a run between statements.
#include <ibase.h>

#include <algorithm>
#include <atomic>

#include "db/fb.h"

namespace velmor::db {

namespace {

std::atomic<bool> stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

}  // namespace

bool Error::hasCode(long code) const {
  return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool Error::databaseInUse() const {
  return hasCode(isc_instance_conflict) || hasCode(isc_already_opened) ||
         hasCode(isc_lock_conflict) || hasCode(isc_lock_timeout);
}

bool Error::databaseShutDown() const { return hasCode(isc_shutdown); }

Interrupted::Interrupted() : Error("The program was asked to end; the run was stopped.") {}

void requestStop() noexcept { stop.store(true); }

bool stopRequested() noexcept { return stop.load(); }

}  // namespace velmor::db
