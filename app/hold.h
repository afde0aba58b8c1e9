// Keeps the database open in the engine while a run lasts. Every step still opens and closes
// a connection of its own; while another attachment holds the database open, each of those
// skips opening the database file and costs a fraction of a first open.
#pragma once

#include <memory>
#include <string>

#include "db/fb.h"

namespace velmor {

// One idle attachment for the length of a run: handed to the run (Upgrade::setHold), which
// makes it once its connection check has succeeded; used for no statement, and released when
// the guard goes out of scope, whether the run ended or failed. Never hold it across anything that
// another process must open the database for (the rebuild's gbak): while the engine in this process
// holds the database, it keeps every other process (gbak, another program) from opening it.
class DatabaseHold {
 public:
  DatabaseHold() = default;
  ~DatabaseHold();
  DatabaseHold(const DatabaseHold&) = delete;
  DatabaseHold& operator=(const DatabaseHold&) = delete;

  // Attaches to database with the connection setup. A failure leaves nothing held and the run
  // goes on as without the guard; a stop request (db::Interrupted) goes on to the run.
  void hold(const std::string& database);
  void release() noexcept;
  bool held() const { return connection_ != nullptr; }

 private:
  std::unique_ptr<db::Connection> connection_;
};

}  // namespace velmor
