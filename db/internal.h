// Internals of the database layer shared by its source files: the loaded client library and
// the rendering of raw column values as text.
#pragma once

#include <ibase.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmor::db::internal {

// The system's client library, loaded by name when no client library file exists at the
// location a connection is given.
inline constexpr const char* kSystemClientLibrary = "libfbclient.so.2";

// A WhileWaiting lives on this thread and this is no call from inside its hook.
bool waitingHere() noexcept;
// Runs run(context) on the thread of this thread's WhileWaiting, and returns once it has ended.
void runWhileWaiting(void (*run)(void*), void* context);

// call(), on the thread of this thread's WhileWaiting when there is one.
template <typename Call>
auto whileWaiting(const Call& call) -> decltype(call()) {
  if (!waitingHere()) return call();
  decltype(call()) result{};
  auto run = [&] { result = call(); };
  runWhileWaiting([](void* context) { (*static_cast<decltype(run)*>(context))(); }, &run);
  return result;
}

// An entry point of the client library. Any of them may block for as long as the engine works,
// so each goes through the WhileWaiting of the calling thread, when there is one.
template <typename Function>
struct Entry;
template <typename Result, typename... Arguments>
struct Entry<Result (*)(Arguments...)> {
  Result (*function)(Arguments...) = nullptr;
  Result operator()(Arguments... arguments) const {
    return whileWaiting([&] { return function(arguments...); });
  }
};
template <typename Result, typename... Arguments>
struct Entry<Result (*)(Arguments..., ...)> {
  Result (*function)(Arguments..., ...) = nullptr;
  template <typename... More>
  Result operator()(Arguments... arguments, More... more) const {
    return whileWaiting([&] { return function(arguments..., more...); });
  }
};

// The client library's entry points, resolved once per library file.
struct Client {
  std::string file;  // what was handed to dlopen
  Entry<decltype(&isc_attach_database)> attachDatabase;
  Entry<decltype(&isc_detach_database)> detachDatabase;
  Entry<decltype(&isc_start_transaction)> startTransaction;
  Entry<decltype(&isc_commit_transaction)> commitTransaction;
  Entry<decltype(&isc_rollback_transaction)> rollbackTransaction;
  Entry<decltype(&isc_dsql_allocate_statement)> allocateStatement;
  Entry<decltype(&isc_dsql_prepare)> prepare;
  Entry<decltype(&isc_dsql_describe)> describe;
  Entry<decltype(&isc_dsql_sql_info)> sqlInfo;
  Entry<decltype(&isc_dsql_execute)> execute;
  Entry<decltype(&isc_dsql_execute_immediate)> executeImmediate;
  Entry<decltype(&isc_dsql_fetch)> fetch;
  Entry<decltype(&isc_dsql_free_statement)> freeStatement;
  Entry<decltype(&isc_open_blob2)> openBlob;
  Entry<decltype(&isc_get_segment)> getSegment;
  Entry<decltype(&isc_close_blob)> closeBlob;
  // Only renders a status vector as text.
  decltype(&fb_interpret) interpret = nullptr;

  bool failed(const ISC_STATUS* status) const { return status[0] == 1 && status[1] != 0; }
  // All lines of the status vector's message, joined by "\n".
  std::string message(const ISC_STATUS* status) const;
};

// The client library at location; the system's client library when no file exists there.
// Raises Error naming the file (and the function) when it cannot be loaded.
const Client& loadClient(const std::string& location);

// The engine codes of a failure say that another process holds the database.
bool databaseInUse(const std::vector<long>& codes);

// A scaled integer as exact decimal text (value * 10^scale).
std::string scaledText(std::int64_t value, int scale);
// Days since 1858-11-17 (ISC_DATE) as year, month, day.
void civilDate(std::int32_t days, int& year, int& month, int& day);

}  // namespace velmor::db::internal
