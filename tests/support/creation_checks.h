// What the table creators and the column additions are tested with: a working folder with an
// empty database, compact views of the columns of a table, and the messages of the log file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/steps.h"
#include "tests/support/testing.h"

namespace velmor::testing {

// A fresh working folder holding an empty database that the settings file names, and the window
// that records what the steps show.
class EmptyDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    createEmptyDatabase(db);
    writeSettings(db);
  }

  Steps steps() { return Steps(window, db); }
  // Runs the table creator of that name.
  void create(const std::string& procedure) { steps().create(procedure); }

  TempFolder folder;
  std::string db = folder.file("knjig.fdb");
  RecordingWindow window;
};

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
// lines of the settings services ("con_database()", "con_lib"). A line without a time stamp
// continues the message before it (a message that holds a line break).
inline std::vector<std::string> logMessages() {
  std::vector<std::string> messages;
  if (!fileExists("log.txt")) return messages;
  bool continues = false;
  for (const std::string& line : crlfLines("log.txt")) {
    const auto at = line.find(") (full) >");
    if (at == std::string::npos) {
      if (continues) messages.back() += "\r\n" + line;
      continue;
    }
    std::string message = line.substr(at + 10);
    continues = message.rfind("con_", 0) != 0;
    if (continues) messages.push_back(message);
  }
  return messages;
}

}  // namespace velmor::testing
