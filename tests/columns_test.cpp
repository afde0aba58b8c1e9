// The column-addition family and the clean-up on real databases.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/fb.h"
#include "schema/steps.h"
#include "tests/support/creation_checks.h"
#include "tests/support/testing.h"

namespace velmor {
namespace {

using ColumnsTest = testing::EmptyDatabaseTest;
using testing::logMessages;

// The row inserted before the call shows that the new NOT NULL column is filled from its default
// in an existing row: the final SELECT reads "0" for the row with ID 5.
TEST_F(ColumnsTest, AddfieldsAddsMissingColumnWithEntryAndLogFileLine) {
  testing::exec(db, "CREATE TABLE TRRAC (ID INTEGER NOT NULL)");
  testing::exec(db, "INSERT INTO TRRAC (ID) VALUES (5)");

  Steps s = steps();
  s.addfields("TRRAC", "izmena", "INTEGER", "0", "NOT NULL");

  // The entry line joins the five arguments with hyphens in the order given, with the column name
  // kept in the caller's letter case.
  EXPECT_EQ(window.lines, std::vector<std::string>{"TRRAC-izmena-INTEGER-0-NOT NULL"});
  // The log line wraps the statement "ALTER TABLE table ADD column type DEFAULT default
  // constraint;" in "Tform2.addfield(...)", with one space between the parts.
  EXPECT_EQ(logMessages(), std::vector<std::string>{
                               "Tform2.addfield(ALTER TABLE TRRAC ADD izmena INTEGER DEFAULT 0 "
                               "NOT NULL;)"});
  const auto columns = testing::columns(db, "TRRAC");
  ASSERT_EQ(columns.size(), 2u);
  // The unquoted name "izmena" is stored in upper case, as SQL does for unquoted identifiers.
  EXPECT_EQ(columns[1].name, "IZMENA");
  EXPECT_EQ(columns[1].type, "INTEGER");
  EXPECT_EQ(columns[1].defaultSource, "DEFAULT 0");
  EXPECT_TRUE(columns[1].notNull);
  EXPECT_EQ(testing::value(db, "SELECT IZMENA FROM TRRAC"), "0");
}

// Both calls write an entry line, but only the first finds the column missing. So the window gets
// two identical lines while log.txt gets one statement.
TEST_F(ColumnsTest, AddfieldsilentWritesExactlyWhatAddfieldsWrites) {
  testing::exec(db, "CREATE TABLE USERS (ID INTEGER)");
  Steps s = steps();
  s.addfieldsilent("USERS", "keystick", "varchar(30)", "0", "NOT NULL");
  s.addfieldsilent("USERS", "keystick", "varchar(30)", "0", "NOT NULL");

  EXPECT_EQ(window.lines, std::vector<std::string>(2, "USERS-keystick-varchar(30)-0-NOT NULL"));
  EXPECT_EQ(logMessages(),
            std::vector<std::string>{"Tform2.addfield(ALTER TABLE USERS ADD keystick varchar(30) "
                                     "DEFAULT 0 NOT NULL;)"});
  EXPECT_TRUE(testing::columnExists(db, "USERS", "KEYSTICK"));
}

// addfield writes no entry line, only the "Potrebno Dodavanje polja <column> !" line when the
// column is missing, and never a log line.
TEST_F(ColumnsTest, AddfieldWritesOnlyTheMissingLineAndNoLogFileLine) {
  testing::exec(db, "CREATE TABLE PAZAR (ID INTEGER)");
  Steps s = steps();
  // A lower-case table name reaches the table created under the upper-case name.
  s.addfield("pazar", "vrsta", "varchar(1)", "'0'", "NOT NULL COLLATE UTF8");
  // The second call finds the column added by the first and writes nothing at all.
  s.addfield("pazar", "vrsta", "varchar(1)", "'0'", "NOT NULL COLLATE UTF8");

  EXPECT_EQ(window.lines, std::vector<std::string>{"Potrebno Dodavanje polja <vrsta> !"});
  EXPECT_TRUE(logMessages().empty());
  const auto columns = testing::columns(db, "PAZAR");
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[1].type, "VARCHAR(1)");
  EXPECT_EQ(columns[1].defaultSource, "DEFAULT '0'");
  EXPECT_EQ(columns[1].collation, "UTF8");
}

// addfieldc writes its "COMPUTED : " entry line first, then the missing line, and no log line. The
// computed value is traced below as 1 + 2 + 3.5 = 6.50 at the scale of NUMERIC(18,2).
TEST_F(ColumnsTest, AddfieldcAddsComputedColumnAndCommits) {
  testing::exec(db,
                "CREATE TABLE KNJIGAIRT (ID INTEGER, IZSAPDV NUMERIC(18,2), OSN10 "
                "NUMERIC(18,2), OSN20 NUMERIC(18,2))");
  Steps s = steps();
  s.addfieldc("KNJIGAIRT", "UKPROM", "( izsapdv+osn10+osn20  )", "", "");

  EXPECT_EQ(window.lines,
            (std::vector<std::string>{"COMPUTED : KNJIGAIRT-UKPROM-( izsapdv+osn10+osn20  )--",
                                      "Potrebno Dodavanje polja <UKPROM> !"}));
  EXPECT_TRUE(logMessages().empty());
  const auto columns = testing::columns(db, "KNJIGAIRT");
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_EQ(columns[4].computedSource, "( izsapdv+osn10+osn20  )");
  testing::exec(db, "INSERT INTO KNJIGAIRT (ID, IZSAPDV, OSN10, OSN20) VALUES (1, 1, 2, 3.5)");
  EXPECT_EQ(testing::value(db, "SELECT UKPROM FROM KNJIGAIRT"), "6.50");

  // The second call gives a different expression and other last two arguments under a lower-case
  // name. It matches the existing UKPROM, so only its entry line appears and the stored expression
  // stays as first defined.
  window.lines.clear();
  s.addfieldc("KNJIGAIRT", "ukprom", "(1)", "a", "b");
  EXPECT_EQ(window.lines, std::vector<std::string>{"COMPUTED : KNJIGAIRT-ukprom-(1)-a-b"});
  EXPECT_EQ(testing::columns(db, "KNJIGAIRT")[4].computedSource, "( izsapdv+osn10+osn20  )");
}

// A column already there, under any letter case, changes nothing: only the entry lines.
TEST_F(ColumnsTest, PresentColumnFoundInAnyLetterCase) {
  // The quoted "lower" is stored in lower case and IZMENA in upper case. All six spellings must
  // still be found, so the lookup ignores letter case in both directions.
  testing::exec(db, "CREATE TABLE T (ID INTEGER, IZMENA INTEGER, \"lower\" INTEGER)");
  for (const std::string column : {"IZMENA", "izmena", "IzMeNa", "LOWER", "lower", "Lower"}) {
    SCOPED_TRACE(column);
    window.lines.clear();
    Steps s = steps();
    s.addfields("T", column, "VARCHAR(5)", "'x'", "NOT NULL");
    s.addfieldsilent("T", column, "VARCHAR(5)", "'x'", "NOT NULL");
    s.addfield("T", column, "VARCHAR(5)", "'x'", "NOT NULL");
    // For a present column, addfieldc's entry line is the only trace. No missing line follows it,
    // unlike the first addfieldc call.
    s.addfieldc("T", column, "(1)", "", "");
    const std::string entry = "T-" + column + "-VARCHAR(5)-'x'-NOT NULL";
    EXPECT_EQ(window.lines,
              (std::vector<std::string>{entry, entry, "COMPUTED : T-" + column + "-(1)--"}));
  }
  EXPECT_TRUE(logMessages().empty());
  EXPECT_EQ(testing::columns(db, "T").size(), 3u);
}

// The second call finds KURS already present, so its type and default are dropped: the column
// keeps NUMERIC(18,3) and DEFAULT 0, and only one log line is written.
TEST_F(ColumnsTest, FirstDefinitionOfADuplicateRowStands) {
  testing::exec(db, "CREATE TABLE NKALK (ID INTEGER)");
  Steps s = steps();
  s.addfieldsilent("NKALK", "KURS", "NUMERIC(18,3)", "0", "NOT NULL");
  s.addfieldsilent("NKALK", "KURS", "NUMERIC(18,5)", "1", "NOT NULL");

  EXPECT_EQ(window.lines, (std::vector<std::string>{"NKALK-KURS-NUMERIC(18,3)-0-NOT NULL",
                                                    "NKALK-KURS-NUMERIC(18,5)-1-NOT NULL"}));
  EXPECT_EQ(logMessages().size(), 1u);
  const auto columns = testing::columns(db, "NKALK");
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[1].type, "NUMERIC(18,3)");
  EXPECT_EQ(columns[1].defaultSource, "DEFAULT 0");
}

// The arguments go into the statement unchanged, blanks and line breaks included.
TEST_F(ColumnsTest, ArgumentsReachStatementAndLinesUnchanged) {
  testing::exec(db, "CREATE TABLE FIRMA (ID INTEGER)");
  testing::exec(db, "INSERT INTO FIRMA (ID) VALUES (1)");
  struct Case {
    std::string column, type, defaultValue, constraint, statement;
  };
  // The statement puts one space between the parts without trimming. The constraint " NOT NULL
  // COLLATE UTF8" therefore gives "''  NOT NULL" with two spaces, and "NOT NULL " leaves a space
  // before the semicolon.
  const std::vector<Case> cases = {
      {"MASTERPWD", "VARCHAR(50)", "''", " NOT NULL COLLATE UTF8",
       "ALTER TABLE FIRMA ADD MASTERPWD VARCHAR(50) DEFAULT ''  NOT NULL COLLATE UTF8;"},
      {"IZNPDV8N", "numeric(18,2)", "0", "NOT NULL ",
       "ALTER TABLE FIRMA ADD IZNPDV8N numeric(18,2) DEFAULT 0 NOT NULL ;"},
      {"STOPA", "NUMERIC( 18, 2)", "0", "NOT NULL ",
       "ALTER TABLE FIRMA ADD STOPA NUMERIC( 18, 2) DEFAULT 0 NOT NULL ;"},
      {"NOTE", "VARCHAR(20)", "'a\r\nb'", "NOT NULL",
       "ALTER TABLE FIRMA ADD NOTE VARCHAR(20) DEFAULT 'a\r\nb' NOT NULL;"},
  };
  Steps s = steps();
  std::vector<std::string> entries;
  // All four columns go into one table through one Steps object, so each later case runs after the
  // earlier additions.
  for (const Case& c : cases) {
    s.addfields("FIRMA", c.column, c.type, c.defaultValue, c.constraint);
    entries.push_back("FIRMA-" + c.column + "-" + c.type + "-" + c.defaultValue + "-" +
                      c.constraint);
  }
  EXPECT_EQ(window.lines, entries);

  // log.txt holds each statement as sent, its line break included.
  std::vector<std::string> logged;
  for (const Case& c : cases) logged.push_back("Tform2.addfield(" + c.statement + ")");
  EXPECT_EQ(logMessages(), logged);
  const auto columns = testing::columns(db, "FIRMA");
  ASSERT_EQ(columns.size(), 5u);
  EXPECT_EQ(columns[1].collation, "UTF8");
  EXPECT_TRUE(columns[2].notNull);
  EXPECT_EQ(columns[3].type, "NUMERIC(18,2)");
  EXPECT_EQ(testing::value(db, "SELECT MASTERPWD FROM FIRMA"), "");
  // The default with a CR LF inside its quotes reaches the stored value unchanged.
  EXPECT_EQ(testing::value(db, "SELECT NOTE FROM FIRMA"), "a\r\nb");
}

// A missing table makes each call throw db::Error when it probes for the column. Entry lines
// written before the probe stay, addfield has none to write, and nothing is logged or created.
TEST_F(ColumnsTest, MissingTableRaisesAtProbeAndChangesNothing) {
  using Call = std::function<void(Steps&)>;
  struct Case {
    const char* name;
    Call call;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"addfields",
       [](Steps& s) { s.addfields("NOSUCH", "A", "INTEGER", "0", "NOT NULL"); },
       {"NOSUCH-A-INTEGER-0-NOT NULL"}},
      {"addfieldsilent",
       [](Steps& s) { s.addfieldsilent("NOSUCH", "A", "INTEGER", "0", "NOT NULL"); },
       {"NOSUCH-A-INTEGER-0-NOT NULL"}},
      {"addfield", [](Steps& s) { s.addfield("NOSUCH", "A", "INTEGER", "0", "NOT NULL"); }, {}},
      {"addfieldc",
       [](Steps& s) { s.addfieldc("NOSUCH", "A", "(1)", "", ""); },
       {"COMPUTED : NOSUCH-A-(1)--"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.lines.clear();
    Steps s = steps();
    EXPECT_THROW(c.call(s), db::Error);
    EXPECT_EQ(window.lines, c.lines);
  }
  EXPECT_TRUE(logMessages().empty());
  EXPECT_FALSE(testing::relationExists(db, "NOSUCH"));
}

// A statement the database rejects throws after the entry line. For addfieldc the missing line
// also comes before the failing statement, so all three lines remain and no column is added.
TEST_F(ColumnsTest, RejectedAdditionKeepsEarlierLinesAndWritesNoLogFileLine) {
  testing::exec(db, "CREATE TABLE T (ID INTEGER)");
  Steps s = steps();
  EXPECT_THROW(s.addfields("T", "A", "NOSUCHTYPE", "0", "NOT NULL"), db::Error);
  EXPECT_THROW(s.addfieldc("T", "B", "(nosuchcolumn + 1)", "", ""), db::Error);
  EXPECT_EQ(window.lines, (std::vector<std::string>{"T-A-NOSUCHTYPE-0-NOT NULL",
                                                    "COMPUTED : T-B-(nosuchcolumn + 1)--",
                                                    "Potrebno Dodavanje polja <B> !"}));
  EXPECT_TRUE(logMessages().empty());
  EXPECT_EQ(testing::columns(db, "T").size(), 1u);
}

class ClrnulaTest : public ColumnsTest {
 protected:
  // Returns the remaining IDs in ascending order, so the expected lists below can be compared row
  // by row.
  std::vector<std::vector<std::string>> remaining() {
    return testing::rows(db, "SELECT ID FROM NKALKULA ORDER BY ID");
  }
};

// With a DRAZLIKA column, only rows where both KOLICINA and DRAZLIKA are zero go. Row 1 (0, 0) is
// deleted, row 2 (0, 5) is kept for its difference, and row 3 is kept for its quantity of 2.
TEST_F(ClrnulaTest, WithDrazlikaKeepsZeroQuantityLinesThatCarryADifference) {
  testing::exec(db,
                "CREATE TABLE NKALKULA (ID INTEGER, KOLICINA NUMERIC(18,3), DRAZLIKA "
                "NUMERIC(18,3))");
  testing::exec(db, "INSERT INTO NKALKULA VALUES (1, 0, 0)");
  testing::exec(db, "INSERT INTO NKALKULA VALUES (2, 0, 5)");
  testing::exec(db, "INSERT INTO NKALKULA VALUES (3, 2, 0)");
  steps().clrnula();
  EXPECT_EQ(remaining(), (std::vector<std::vector<std::string>>{{"2"}, {"3"}}));
  // clrnula writes its " CLRNULA " line, with a blank on each side, and writes no log line.
  EXPECT_EQ(window.lines, std::vector<std::string>{" CLRNULA "});
  EXPECT_TRUE(logMessages().empty());
}

// Without DRAZLIKA, the quantity alone decides: rows 1 and 2 with KOLICINA 0 go, and row 3 stays.
TEST_F(ClrnulaTest, WithoutDrazlikaDeletesEveryZeroQuantityLine) {
  testing::exec(db, "CREATE TABLE NKALKULA (ID INTEGER, KOLICINA NUMERIC(18,3))");
  testing::exec(db, "INSERT INTO NKALKULA VALUES (1, 0)");
  testing::exec(db, "INSERT INTO NKALKULA VALUES (2, 0)");
  testing::exec(db, "INSERT INTO NKALKULA VALUES (3, 2)");
  steps().clrnula();
  EXPECT_EQ(remaining(), (std::vector<std::vector<std::string>>{{"3"}}));
  EXPECT_EQ(window.lines, std::vector<std::string>{" CLRNULA "});
}

TEST_F(ClrnulaTest, NoZeroQuantityLinesDeletesNothing) {
  testing::exec(db, "CREATE TABLE NKALKULA (ID INTEGER, KOLICINA NUMERIC(18,3))");
  testing::exec(db, "INSERT INTO NKALKULA VALUES (1, 4)");
  steps().clrnula();
  EXPECT_EQ(remaining(), (std::vector<std::vector<std::string>>{{"1"}}));
}

// The " CLRNULA " line is written before the table is probed, so it appears even though the call
// throws.
TEST_F(ClrnulaTest, WithoutTableRaisesAtProbe) {
  EXPECT_THROW(steps().clrnula(), db::Error);
  EXPECT_EQ(window.lines, std::vector<std::string>{" CLRNULA "});
}

}  // namespace
}  // namespace velmor
