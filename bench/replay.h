// What the benchmarks share: a fresh fixture, the upgrade's pause, and the floor: the
// statements a run sent, recorded as sent with the rows the run read of each, and replayed
// over one connection reading the same rows.
#pragma once

#include <ibase.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/fb.h"
#include "db/internal.h"
#include "env/support.h"
#include "tests/support/testing.h"

namespace velmor::bench {

// The one pause of a run that succeeds: the upgrade's own 200 ms pause before the point-of-sale
// columns. The batch runner pauses 200 ms before each command, but runs only when the
// connection check fails or in the rebuild: upgrade_bench refuses a run that started a child
// process (its page faults show in RUSAGE_CHILDREN), process_bench a run that failed.
constexpr double kUpgradePauseMs = 200.0;

// A fresh working folder holding a database and a connection.ini that names it: the fixture,
// or a copy of the database at from.
struct Fixture {
  testing::TempFolder folder;
  std::string database = folder.file("knjig.fdb");
  explicit Fixture(const std::string& from = {}) {
    if (from.empty()) {
      testing::createFixtureDatabase(database);
    } else {
      std::filesystem::copy_file(from, database);
    }
    testing::writeSettings(database);
    env::resetLibCacheForTests();
  }
};

struct Statement {
  std::string text;
  bool prepared = false;  // sent through a query; otherwise executed directly
  // What the run read of a select's rows: as many as it fetched, or all of them. A statement
  // of which it fetched nothing was executed, not opened.
  int rowsRead = 0;
  bool readToEnd = false;
};

// Records every statement sent while it lives, with the rows the program read of each: the
// client library's prepare and fetch are counted on the way through.
class Recorder {
 public:
  explicit Recorder(std::vector<Statement>& into)
      : client_(const_cast<db::internal::Client&>(db::internal::loadClient(env::con_lib()))) {
    env::resetLibCacheForTests();  // the run reads its settings as it would
    tally() = {&into, {}, client_.prepare.function, client_.fetch.function};
    client_.prepare.function = &prepare;
    client_.fetch.function = &fetch;
    db::stats().recorder = [](const std::string& text, bool prepared) {
      tally().into->push_back({text, prepared});
    };
  }
  ~Recorder() {
    db::stats().recorder = nullptr;
    client_.prepare.function = tally().prepare;
    client_.fetch.function = tally().fetch;
    tally() = {};
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

 private:
  struct Tally {
    std::vector<Statement>* into = nullptr;
    std::map<isc_stmt_handle, std::size_t> prepared;  // a statement handle's latest text
    decltype(&isc_dsql_prepare) prepare = nullptr;
    decltype(&isc_dsql_fetch) fetch = nullptr;
  };
  static Tally& tally() {
    static Tally counted;
    return counted;
  }
  // The statement was recorded just before its prepare.
  static ISC_STATUS prepare(ISC_STATUS* status, isc_tr_handle* transaction,
                            isc_stmt_handle* statement, unsigned short length,
                            const ISC_SCHAR* text, unsigned short dialect, XSQLDA* sqlda) {
    if (!tally().into->empty()) tally().prepared[*statement] = tally().into->size() - 1;
    return tally().prepare(status, transaction, statement, length, text, dialect, sqlda);
  }
  static ISC_STATUS fetch(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short version,
                          const XSQLDA* sqlda) {
    const ISC_STATUS result = tally().fetch(status, statement, version, sqlda);
    const auto found = tally().prepared.find(*statement);
    if (found != tally().prepared.end()) {
      Statement& read = (*tally().into)[found->second];
      if (result == 0) ++read.rowsRead;
      if (result == 100) read.readToEnd = true;
    }
    return result;
  }

  db::internal::Client& client_;
};

// The statements over one connection, each in a transaction of its own, each select read as
// far as the run read it. Statements that failed in the run (the select probes of missing
// tables) fail here too; returns how many.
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
      if (statement.readToEnd) {
        query.open();
        query.rowCount();
        query.close();
      } else if (statement.rowsRead > 0) {
        query.open();  // reads the first row
        for (int row = 1; row < statement.rowsRead; ++row) query.next();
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
