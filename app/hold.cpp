#include "app/hold.h"

#include "env/support.h"

namespace velmor {

DatabaseHold::~DatabaseHold() { release(); }

void DatabaseHold::hold(const std::string& database) {
  release();
  auto connection = std::make_unique<db::Connection>();
  env::connectionSetup(*connection, database);
  try {
    connection->connect();
  } catch (const db::Error&) {
    // Only a saving is lost: every step opens its own connection anyway.
    return;
  }
  connection_ = std::move(connection);
}

void DatabaseHold::release() noexcept {
  if (!connection_) return;
  try {
    connection_->disconnect();
  } catch (...) {
    // Nothing runs on this attachment: there is no work a failed detach could lose.
  }
  connection_.reset();
}

}  // namespace velmor
