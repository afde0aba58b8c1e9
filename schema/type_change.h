// Column-type changes that would shorten their column. The server refuses to make a text
// column shorter, and a type change that is sent on every run would then stop every run at
// the same statement; such a change is left out and says so in the log list.
#pragma once

#include <optional>
#include <string>

#include "db/fb.h"

namespace velmor {

class Steps;

namespace typechange {

// "ALTER TABLE t ALTER [COLUMN] c TYPE CHAR(n)" or "... VARCHAR(n)" (letters in any case,
// trailing ";" allowed); names unquoted.
struct TextTypeChange {
  std::string table;   // as written
  std::string column;  // as written
  int length = 0;      // characters
};
std::optional<TextTypeChange> parse(const std::string& statement);

// The column's present length in characters in the connected database; nothing when the
// column is missing or holds no text.
std::optional<int> textLength(db::Connection& connection, const std::string& table,
                              const std::string& column);

// True when the statement is a text type change and its column in the connected database is
// already longer than it asks.
bool wouldShorten(db::Connection& connection, const std::string& statement);

// The log-list line for a change that was left out.
std::string skippedLine(const std::string& column);

}  // namespace typechange

// sqlexes for a type change on dbpath: a change that would shorten its column shows the
// statement and the skipped line instead of being sent.
void sqlexesTypeChange(Steps& steps, const std::string& statement);
// runsql for a type change on the settings file's database (read once, as runsql does): a
// change that would shorten its column is not sent and writes the skipped line to the log
// list.
void runsqlTypeChange(Steps& steps, const std::string& statement);

}  // namespace velmor
