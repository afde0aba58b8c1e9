// Compact views of what a table creator left behind: the columns of a table as one text each,
// and the messages of the log file.
#pragma once

#include <string>
#include <vector>

#include "tests/support/testing.h"

namespace velmor::testing {

// "NAME TYPE DEFAULT d NOT NULL UTF8" (the parts a column has), in position order; a computed
// column as "NAME COMPUTED BY expr".
inline std::vector<std::string> columnTexts(const std::string& path, const std::string& table) {
  std::vector<std::string> texts;
  for (const ColumnInfo& column : columns(path, table)) {
    std::string text = column.name;
    if (!column.computedSource.empty()) {
      texts.push_back(text + " COMPUTED BY " + column.computedSource);
      continue;
    }
    text += " " + column.type;
    if (!column.defaultSource.empty()) text += " " + column.defaultSource;
    if (column.notNull) text += " NOT NULL";
    if (!column.collation.empty()) text += " " + column.collation;
    texts.push_back(text);
  }
  return texts;
}

// The messages of "log.txt" in the working folder, without the time stamps and without the
// lines of the settings services ("con_database()", "con_lib").
inline std::vector<std::string> logMessages() {
  std::vector<std::string> messages;
  if (!fileExists("log.txt")) return messages;
  for (const std::string& line : crlfLines("log.txt")) {
    const auto at = line.find(") (full) >");
    if (at == std::string::npos) continue;
    std::string message = line.substr(at + 10);
    if (message.rfind("con_", 0) == 0) continue;
    messages.push_back(message);
  }
  return messages;
}

}  // namespace velmor::testing
