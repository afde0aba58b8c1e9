/*
 * Connects Steps to its window and database path. Every statement is first logged to the window's
 * list, then run on a connection that is opened for that one call and connected with the setup for
 * dbpath.
 */
#include "schema/steps.h"

#include "env/support.h"

namespace velmor {

Steps::Steps(Window& window, std::string dbpath) : window_(window), dbpath_(std::move(dbpath)) {}

Steps::~Steps() = default;

std::unique_ptr<db::Connection> Steps::connectDbpath() const {
  auto connection = std::make_unique<db::Connection>();
  env::connectionSetup(*connection, dbpath_);
  connection->connect();
  return connection;
}

void Steps::poruka(const std::string& text) { window_.logLine(text); }

void Steps::sqlexes(const std::string& statement) {
  poruka(statement);
  connectDbpath()->executeDirect(statement + " ;");
}

}  // namespace velmor
