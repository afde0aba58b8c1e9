// The upgrade sequence's own data (column additions, computed columns, accounts, indexes) on
// the fixture database.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "db/fb.h"
#include "schema/sequence_data.h"
#include "schema/steps.h"
#include "tests/support/creation_checks.h"
#include "tests/support/testing.h"

namespace velmor {
namespace {

using testing::logMessages;
using testing::RecordingWindow;
using Lines = std::vector<std::string>;

std::string entryLine(const sequence::ColumnAddition& row) {
  return std::string(row.table) + "-" + row.column + "-" + row.type + "-" + row.defaultValue + "-" +
         row.constraint;
}

TEST(SequenceData, RowsAndStatementTexts) {
  const auto& rows = sequence::columnAdditionRows();
  ASSERT_EQ(rows.size(), 122u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool logged = i >= 18 && i <= 37;  // rows 19 to 38
    EXPECT_EQ(rows[i].op == sequence::ColumnAddition::Op::Logged, logged) << i + 1;
  }
  EXPECT_EQ(entryLine(rows[73]), "NKALK-KURS-NUMERIC(18,3)-0-NOT NULL");
  EXPECT_EQ(entryLine(rows[121]), "NKALK-KURS-NUMERIC(18,5)-1-NOT NULL");

  const Lines statements = sequence::computedRedefinitions();
  ASSERT_EQ(statements.size(), 4u);
  const std::string& prvred = statements[0];
  // Lines joined by LF CR, trailing blanks kept, nothing after the last line.
  EXPECT_EQ(prvred.rfind("ALTER TABLE NKALKULA alter column PRVRED COMPUTED BY (case  \n\r", 0),
            0u);
  EXPECT_EQ(prvred.substr(prvred.size() - 88), "\n\rend );" + std::string(80, ' '));
  EXPECT_EQ(prvred.find("\r\n"), std::string::npos);
  EXPECT_EQ(statements[1].substr(statements[1].size() - 13), ")  \n\r end ); ");
  EXPECT_EQ(statements[3],
            "ALTER TABLE NKALKULA ALTER COLUMN RAZLIKA COMPUTED BY (cast(round(prvred-iznos,3) "
            "as decimal(15,4)));");
  std::size_t breaks = 0;
  for (const std::string& statement : statements) {
    for (std::size_t at = statement.find("\n\r"); at != std::string::npos;
         at = statement.find("\n\r", at + 2)) {
      ++breaks;
    }
  }
  EXPECT_EQ(breaks, 4u + 8u + 6u);
}

class SequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = folder.file("knjig.fdb");
    testing::createFixtureDatabase(db);
    testing::writeSettings(db);
  }

  testing::TempFolder folder;
  std::string db;
  RecordingWindow window;
};

TEST_F(SequenceTest, ColumnAdditionsAddOnceAndWriteEveryEntryLineOnEveryRun) {
  ASSERT_FALSE(testing::columnExists(db, "NKALK", "KURS"));
  // What the fixture lacks is added once, by the first row that names it.
  Lines entries, additions;
  std::set<std::string> present;
  for (const auto& row : sequence::columnAdditionRows()) {
    entries.push_back(entryLine(row));
    const std::string key = db::upperAscii(std::string(row.table) + "." + row.column);
    if (present.count(key) ||
        testing::columnExists(db, db::upperAscii(row.table), db::upperAscii(row.column))) {
      continue;
    }
    present.insert(key);
    additions.push_back("Tform2.addfield(ALTER TABLE " + std::string(row.table) + " ADD " +
                        row.column + " " + row.type + " DEFAULT " + row.defaultValue + " " +
                        row.constraint + ";)");
  }
  ASSERT_GT(additions.size(), 100u);

  Steps steps(window, db);
  sequence::addColumns(steps);
  sequence::addLateColumn(steps);
  EXPECT_EQ(window.lines, entries);
  EXPECT_EQ(logMessages(), additions);
  const auto columns = testing::columns(db, "NKALK");
  const auto kurs = std::find_if(columns.begin(), columns.end(),
                                 [](const testing::ColumnInfo& c) { return c.name == "KURS"; });
  ASSERT_NE(kurs, columns.end());
  EXPECT_EQ(kurs->type, "NUMERIC(18,3)");
  EXPECT_EQ(kurs->defaultSource, "DEFAULT 0");

  // A second run adds nothing and still writes each entry line.
  window.lines.clear();
  sequence::addColumns(steps);
  sequence::addLateColumn(steps);
  EXPECT_EQ(window.lines, entries);
  EXPECT_EQ(logMessages(), additions);
}

TEST_F(SequenceTest, ComputedRedefinitionsRunOnEveryRun) {
  Steps steps(window, db);
  for (int run = 0; run < 2; ++run) {
    window.lines.clear();
    sequence::redefineComputed(steps);
    EXPECT_EQ(window.lines, sequence::computedRedefinitions());
  }
  for (const auto& column : testing::columns(db, "NKALKULA")) {
    if (column.name == "RAZLIKA") {
      EXPECT_EQ(column.computedSource, "(cast(round(prvred-iznos,3) as decimal(15,4)))");
    }
  }
  // Line 2: a 'K' line is neither P nor I, so it takes the else branch with IRABATF 0.
  EXPECT_EQ(testing::value(db, "SELECT PRVRED FROM NKALKULA WHERE ID = 2"), "2750.0000");
}

TEST_F(SequenceTest, MissingAccountInsertedWithItsTrailingBlank) {
  Steps steps(window, db);
  sequence::ensureAccounts(steps);
  EXPECT_EQ(window.lines, Lines{"INSERT INTO KPLAN (KONTO,NAZKON) VALUES ('5791','TROSKOVI "
                                "AKCIZA ')"});
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(testing::value(db, "SELECT NAZKON || '|' FROM KPLAN WHERE KONTO = '5791'"),
            "TROSKOVI AKCIZA |");
  EXPECT_EQ(testing::value(db, "SELECT COUNT(*) FROM KPLAN WHERE KONTO IN ('5510', '9500')"), "2");

  window.lines.clear();
  sequence::ensureAccounts(steps);
  EXPECT_TRUE(window.lines.empty());
}

// The probes read the settings file's database, the inserts go to dbpath.
TEST_F(SequenceTest, AccountProbesReadTheSettingsFilesDatabase) {
  const std::string run = folder.file("run.fdb");
  const std::string other = folder.file("other.fdb");
  for (const std::string& path : {run, other}) {
    testing::createEmptyDatabase(path);
    testing::exec(path, "CREATE TABLE KPLAN (KONTO VARCHAR(10), NAZKON VARCHAR(50))");
  }
  testing::exec(other, "INSERT INTO KPLAN VALUES ('5791', 'X')");
  testing::writeSettings(other);

  Steps steps(window, run);
  sequence::ensureAccounts(steps);
  EXPECT_EQ(window.lines,
            (Lines{"INSERT INTO KPLAN (KONTO,NAZKON) VALUES ('5510','TROSKOVI REPREZENTACIJE')",
                   "INSERT INTO KPLAN (KONTO,NAZKON) VALUES ('9500','NOSIOCI TROSKOVA "
                   "PROIZVODNJE')"}));
  EXPECT_EQ(window.boxes, Lines{"NEDOSTAJE 9500"});
  EXPECT_EQ(testing::rows(run, "SELECT KONTO FROM KPLAN ORDER BY KONTO"),
            (std::vector<Lines>{{"5510"}, {"9500"}}));
  EXPECT_EQ(testing::value(other, "SELECT COUNT(*) FROM KPLAN"), "1");
}

TEST_F(SequenceTest, IndexRebuildDropsWhatItFindsAndCreatesAllTen) {
  ASSERT_FALSE(testing::indexExists(db, "PROMET_RACUN"));
  Lines expected;
  for (const auto& row : sequence::indexRows()) {
    if (testing::indexExists(db, row.name)) expected.push_back(row.drop);
  }
  ASSERT_FALSE(expected.empty());
  Lines everyDrop, everyCreation;
  for (const auto& row : sequence::indexRows()) {
    everyDrop.push_back(row.drop);
    everyCreation.push_back(row.create);
  }
  expected.insert(expected.end(), everyCreation.begin(), everyCreation.end());

  Steps steps(window, db);
  sequence::rebuildIndexes(steps);
  EXPECT_EQ(window.lines, expected);
  for (const auto& row : sequence::indexRows()) EXPECT_TRUE(testing::indexExists(db, row.name));

  window.lines.clear();
  sequence::rebuildIndexes(steps);
  everyDrop.insert(everyDrop.end(), everyCreation.begin(), everyCreation.end());
  EXPECT_EQ(window.lines, everyDrop);
  for (const auto& row : sequence::indexRows()) EXPECT_TRUE(testing::indexExists(db, row.name));
}

// The index probes read the settings file's database while drops and creations go to dbpath:
// where the two disagree, the first statement the run's database refuses ends the step.
TEST_F(SequenceTest, IndexProbesReadTheSettingsFilesDatabase) {
  const std::string other = folder.file("other.fdb");
  testing::createEmptyDatabase(other);
  testing::exec(other, "CREATE TABLE PROMET (RACUN INTEGER)");
  testing::exec(other, "CREATE INDEX PROMET_RACUN ON PROMET (RACUN)");
  testing::writeSettings(other);
  ASSERT_TRUE(testing::indexExists(db, "PROMET_SIFART"));
  ASSERT_FALSE(testing::indexExists(db, "PROMET_RACUN"));
  Steps steps(window, db);

  // Found only in the settings file's database: its drop reaches dbpath, which lacks it.
  EXPECT_THROW(sequence::rebuildIndexes(steps), db::Error);
  EXPECT_EQ(window.lines, Lines{"DROP INDEX PROMET_RACUN  ;"});
  EXPECT_TRUE(testing::indexExists(other, "PROMET_RACUN"));

  // Found nowhere there: no drop at all, so the creation of an index dbpath still has fails.
  testing::exec(other, "DROP INDEX PROMET_RACUN");
  window.lines.clear();
  EXPECT_THROW(sequence::rebuildIndexes(steps), db::Error);
  EXPECT_EQ(window.lines, Lines{"CREATE INDEX PROMET_SIFART ON PROMET (SIFART);"});
  EXPECT_TRUE(testing::indexExists(db, "PROMET_SIFART"));
  EXPECT_FALSE(testing::indexExists(other, "PROMET_SIFART"));
}

// A CHAR column reads an account back blank-padded: it counts as present all the same, in the
// probe before the insert and in the 9500 probe after it; a 9500 really missing where the probes
// look is still reported.
TEST_F(SequenceTest, AccountsInACharColumnCountAsPresent) {
  const std::string insert9500 =
      "INSERT INTO KPLAN (KONTO,NAZKON) VALUES ('9500','NOSIOCI TROSKOVA PROIZVODNJE')";
  struct Case {
    const char* name;
    Lines probedAccounts;  // in the settings file's database
    bool runElsewhere;     // the run's database is another one, holding the same accounts
    Lines lines, boxes;
  };
  const Case cases[] = {
      {"all present", {"5510", "5791", "9500"}, false, {}, {}},
      {"9500 missing", {"5510", "5791"}, false, {insert9500}, {}},
      {"9500 missing where probed", {"5510", "5791"}, true, {insert9500}, {"NEDOSTAJE 9500"}},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string probed = folder.file("probed" + std::to_string(++number) + ".fdb");
    const std::string run =
        c.runElsewhere ? folder.file("run" + std::to_string(number) + ".fdb") : probed;
    for (const std::string& path : c.runElsewhere ? Lines{probed, run} : Lines{probed}) {
      testing::createEmptyDatabase(path);
      testing::exec(path,
                    "CREATE TABLE KPLAN (KONTO CHAR(10) NOT NULL PRIMARY KEY, NAZKON VARCHAR(50))");
      for (const std::string& account : c.probedAccounts) {
        testing::exec(path, "INSERT INTO KPLAN VALUES ('" + account + "', 'X')");
      }
    }
    testing::writeSettings(probed);
    RecordingWindow shown;
    Steps steps(shown, run);
    sequence::ensureAccounts(steps);
    EXPECT_EQ(shown.lines, c.lines);
    EXPECT_EQ(shown.boxes, c.boxes);
    EXPECT_EQ(testing::rows(run, "SELECT TRIM(KONTO) FROM KPLAN ORDER BY KONTO"),
              (std::vector<Lines>{{"5510"}, {"5791"}, {"9500"}}));
  }
}

}  // namespace
}  // namespace velmor
