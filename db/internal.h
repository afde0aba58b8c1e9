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

// The client library's entry points, resolved once per library file.
struct Client {
  std::string file;  // what was handed to dlopen
  decltype(&isc_attach_database) attachDatabase = nullptr;
  decltype(&isc_detach_database) detachDatabase = nullptr;
  decltype(&isc_start_transaction) startTransaction = nullptr;
  decltype(&isc_commit_transaction) commitTransaction = nullptr;
  decltype(&isc_rollback_transaction) rollbackTransaction = nullptr;
  decltype(&isc_dsql_allocate_statement) allocateStatement = nullptr;
  decltype(&isc_dsql_prepare) prepare = nullptr;
  decltype(&isc_dsql_describe) describe = nullptr;
  decltype(&isc_dsql_sql_info) sqlInfo = nullptr;
  decltype(&isc_dsql_execute) execute = nullptr;
  decltype(&isc_dsql_execute_immediate) executeImmediate = nullptr;
  decltype(&isc_dsql_fetch) fetch = nullptr;
  decltype(&isc_dsql_free_statement) freeStatement = nullptr;
  decltype(&isc_open_blob2) openBlob = nullptr;
  decltype(&isc_get_segment) getSegment = nullptr;
  decltype(&isc_close_blob) closeBlob = nullptr;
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
