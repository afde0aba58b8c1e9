// What a database holds, as far as telling a complete copy from a cut-short one needs: a
// restored file may take the database's place only when it holds everything the original holds.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "db/fb.h"

namespace velmor {

struct Census {
  int shutdownMode = 0;
  std::map<std::string, long long> rows;  // table -> row count
  std::set<std::string> activeIndexes;
};

// Reads the census on an open connection. Between tables whileCounting runs (the window
// paints) and a stop ends it. Whatever cannot be read raises db::Error: a census that is not
// whole is no census.
Census takeCensus(db::Connection& connection, const std::function<void()>& whileCounting);

// Why candidate is not a complete copy of original; empty when it is. A copy is complete when
// it is online and has every table of the original with the same number of rows and every
// index of the original active (gbak has reported success for restores whose indexes were
// never built).
std::string incompleteness(const Census& original, const Census& candidate);

// The database's shutdown mode: 0 online, 1 multi, 2 single, 3 full.
int shutdownMode(db::Connection& connection);

// "u režimu gašenja (single shutdown)" and its like, for the shutdown modes 1 to 3.
std::string shutdownText(int mode);

}  // namespace velmor
