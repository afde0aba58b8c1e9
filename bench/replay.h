// What both benchmarks share: a fresh fixture, the upgrade's pause, and the floor: the
// statements a run sent, recorded as sent and replayed over one connection.
#pragma once

#include <string>
#include <vector>

#include "db/fb.h"
#include "env/support.h"
#include "tests/support/testing.h"

namespace velmor::bench {

// The one pause of a run that succeeds: the upgrade's own 200 ms pause before the point-of-sale
// columns. The batch runner pauses 200 ms before each command, but runs only when the
// connection check fails or in the rebuild: upgrade_bench refuses a run that started a child
// process (its page faults show in RUSAGE_CHILDREN), process_bench a run that failed.
constexpr double kUpgradePauseMs = 200.0;

// A fresh working folder holding the fixture database and a connection.ini that names it.
struct Fixture {
  testing::TempFolder folder;
  std::string database = folder.file("knjig.fdb");
  Fixture() {
    testing::createFixtureDatabase(database);
    testing::writeSettings(database);
    env::resetLibCacheForTests();
  }
};

struct Statement {
  std::string text;
  bool prepared = false;  // sent through a query; otherwise executed directly
};

// Records every statement sent while it lives.
class Recorder {
 public:
  explicit Recorder(std::vector<Statement>& into) {
    target() = &into;
    db::stats().recorder = [](const std::string& text, bool prepared) {
      target()->push_back({text, prepared});
    };
  }
  ~Recorder() {
    db::stats().recorder = nullptr;
    target() = nullptr;
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

 private:
  static std::vector<Statement>*& target() {
    static std::vector<Statement>* into = nullptr;
    return into;
  }
};

inline bool isSelect(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n(");
  return begin != std::string::npos && db::upperAscii(text.substr(begin, 6)) == "SELECT";
}

// The statements over one connection, each in a transaction of its own, selects fetched to the
// end. Statements that failed in the run (the select probes of missing tables) fail here too;
// returns how many.
inline int replay(const std::string& database, const std::vector<Statement>& statements) {
  int failures = 0;
  db::Connection connection;
  env::connectionSetup(connection, database);
  connection.connect();
  for (const Statement& statement : statements) {
    try {
      if (!statement.prepared) {
        connection.executeDirect(statement.text);
        continue;
      }
      db::Query query(&connection);
      query.setSql({statement.text});
      if (isSelect(statement.text)) {
        query.open();
        query.rowCount();
        query.close();
      } else {
        query.execute();
      }
    } catch (const db::Error&) {
      ++failures;
    }
  }
  connection.disconnect();
  return failures;
}

}  // namespace velmor::bench
