// The table-creation engine on real databases, driven by rows of the test's own.
#include "schema/creation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "db/fb.h"
#include "schema/steps.h"
#include "tests/support/creation_checks.h"
#include "tests/support/testing.h"

namespace velmor {
namespace {

using testing::logMessages;
using Lines = std::vector<std::string>;

// The expected texts of the member's output lines; shown() and logMessages() are compared against
// them. The start line and the trigger line each end in a space, and that space is part of the
// expected text.
const char* const kStart = "CrtTESTT ";
const char* const kTableLine = "Tabela TESTT kreirana.";
const char* const kGeneratorLine = "TESTT_GEN generator";
const char* const kTriggerLine = "Triger TESTT_ID napravljen ";
const char* const kClosingLine = "Tabela TESTT gotova.";

// Builds the member that every test starts from: text set Second, a commit after both the table
// and the trigger, and the table, generator and trigger lines sent to List, File and Box
// respectively. Its three columns are a not-null column with a default and collation, a plain one,
// and a computed one.
TableMember testMember(CreationOrder order) {
  TableMember m;
  m.procedure = "crttestt";
  m.table = "TESTT";
  m.order = order;
  m.textSet = TextSet::Second;
  m.commitAfterTable = true;
  m.commitAfterTrigger = true;
  m.startLine = kStart;
  // One line to each place a line can go.
  m.tableLine = {Sink::List, kTableLine};
  m.generatorLine = {Sink::File, kGeneratorLine};
  m.triggerLine = {Sink::Box, kTriggerLine};
  // A closing line is only set for the select-probe order. memberOf sets it again because the
  // variants switch the order after this member has been built with Catalogue.
  if (order == CreationOrder::SelectProbe) m.closingLine = {Sink::List, kClosingLine};
  m.columns = {
      {"NAZIV", "VARCHAR(10)", "'x'", true, true, ""},
      {"IZNOS", "NUMERIC(18,2)", "0", false, false, ""},
      {"DVA", "", "", false, false, "(iznos*2)"},
  };
  return m;
}

// Runs the engine against the fixture's database and window. Tests read back what went to the log
// list and message boxes through shown(), and what went to the file through logMessages().
class CreationTest : public testing::EmptyDatabaseTest {
 protected:
  // The log list and the message boxes, in order.
  Lines shown() const {
    // Keeps only events whose text starts with "line:" or "box:". rfind with position 0 is a
    // starts-with test, and every other kind of window event is dropped.
    Lines result;
    for (const std::string& event : window.events) {
      if (event.rfind("line:", 0) == 0 || event.rfind("box:", 0) == 0) result.push_back(event);
    }
    return result;
  }

  void run(const TableMember& member) {
    // Clearing the events makes shown() report only this call. logMessages() is not cleared, so
    // file lines from earlier calls stay in it.
    window.events.clear();
    steps().create(member);
  }
};

TEST(CreateTableLines, IdentityLineColumnsAndConstraint) {
  TableMember member = testMember(CreationOrder::Catalogue);
  // The ID column and the primary key come first and last around the member's columns. The
  // constraint name defaults to PK_ plus the table name.
  EXPECT_EQ(createTableLines(member),
            (Lines{"CREATE TABLE TESTT ", "(ID INTEGER DEFAULT 0 NOT NULL,",
                   " NAZIV VARCHAR(10) DEFAULT 'x' NOT NULL COLLATE UTF8,",
                   " IZNOS NUMERIC(18,2) DEFAULT 0,", " DVA COMPUTED BY (iznos*2),",
                   " CONSTRAINT PK_TESTT PRIMARY KEY (ID)", ");"}));
  // With a constraint of its own and no columns, the statement still carries the ID column and the
  // key. The table name keeps the member's spelling.
  member.constraint = "PK_AVANS";
  member.table = "prometx";
  member.columns.clear();
  EXPECT_EQ(createTableLines(member),
            (Lines{"CREATE TABLE prometx ", "(ID INTEGER DEFAULT 0 NOT NULL,",
                   " CONSTRAINT PK_AVANS PRIMARY KEY (ID)", ");"}));
}

TEST(StatementTexts, ProbesOfBothTextSetsNameObjectsInUpperCaseAsText) {
  // Probe texts upper-case the name and double any single quote: "o'x" becomes 'O''X'. The two
  // text sets differ only in spacing and case around the comparison.
  EXPECT_EQ(probeLine(Probe::Table, TextSet::First, "PAZAR"),
            "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'PAZAR' ;");
  EXPECT_EQ(probeLine(Probe::Table, TextSet::Second, "prometr"),
            "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'PROMETR' ;");
  EXPECT_EQ(probeLine(Probe::Generator, TextSet::First, "PAZAR_GEN"),
            "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME='PAZAR_GEN' ;");
  EXPECT_EQ(
      probeLine(Probe::Generator, TextSet::Second, "RACUNI_GEN"),
      "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'RACUNI_GEN' ;");
  EXPECT_EQ(probeLine(Probe::Trigger, TextSet::First, "PAZAR_ID"),
            "SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='PAZAR_ID' ;");
  EXPECT_EQ(probeLine(Probe::Trigger, TextSet::Second, "prometlog_ID"),
            " SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS where rdb$trigger_name='PROMETLOG_ID' ;");
  EXPECT_EQ(probeLine(Probe::Table, TextSet::First, "o'x"),
            "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'O''X' ;");
}

TEST(StatementTexts, TriggerOfEachTextSetAndSelectProbe) {
  EXPECT_EQ(triggerStatement(TextSet::First, "PAZAR"),
            "CREATE TRIGGER PAZAR_ID FOR PAZAR ACTIVE BEFORE INSERT POSITION 0 AS  begin if ( "
            "(new.ID is null) or (new.ID = 0) ) then  begin new.ID = gen_id(PAZAR_GEN, 1);  end "
            "end;");
  // Unlike probes, the trigger text keeps the table's spelling, as in prometr_ID and prometr_GEN.
  // The Second set also ends with a space.
  EXPECT_EQ(triggerStatement(TextSet::Second, "prometr"),
            "CREATE TRIGGER prometr_ID FOR prometr ACTIVE BEFORE INSERT POSITION 0 AS  begin if "
            "( (new.ID is null) or (new.ID = 0) ) then  begin new.ID = gen_id(prometr_GEN, 1); "
            "end  end; ");
  EXPECT_EQ(selectProbeLines("racuni"), (Lines{"select * from racuni ", " order by id ", ";"}));
}

// Which of the table and the generator exist before the engine is called.
enum class State { Nothing, TableOnly, TableAndGenerator, GeneratorOnly };

struct Variant {
  const char* name;
  // Changes the order, connection count, text set and commit flags of a member built by
  // testMember.
  std::function<void(TableMember&)> setUp;
  int attachments;  // with the table present for the select-probe order
};

// Seven variants, in the same order as the expected statement lists in the test that records
// statements. That test asserts the two counts are equal.
const std::vector<Variant>& variants() {
  static const std::vector<Variant> all = {
      {"catalogue, one connection",
       [](TableMember& m) {
         m.order = CreationOrder::Catalogue;
         m.connections = 1;
         m.textSet = TextSet::First;
         m.commitAfterTrigger = false;
       },
       1},
      {"catalogue, two connections",
       [](TableMember& m) {
         m.order = CreationOrder::Catalogue;
         m.connections = 2;
         m.commitAfterTable = false;
       },
       2},
      {"catalogue, three connections",
       [](TableMember& m) {
         m.order = CreationOrder::Catalogue;
         m.connections = 3;
         m.textSet = TextSet::First;
       },
       3},
      {"generator first",
       [](TableMember& m) {
         m.order = CreationOrder::GeneratorFirst;
         m.commitAfterTable = false;
         m.commitAfterTrigger = false;
       },
       2},
      {"shared connection",
       [](TableMember& m) {
         m.order = CreationOrder::SharedConnection;
         m.commitAfterTable = false;
       },
       1},
      {"shared connection, re-established",
       [](TableMember& m) {
         m.order = CreationOrder::SharedConnection;
         m.reconnectBeforeTrigger = true;
         m.textSet = TextSet::First;
         m.commitAfterTrigger = false;
       },
       3},
      {"select probe", [](TableMember& m) { m.order = CreationOrder::SelectProbe; }, 1},
  };
  return all;
}

TableMember memberOf(const Variant& variant) {
  TableMember member = testMember(CreationOrder::Catalogue);
  variant.setUp(member);
  // The variant may have switched the order to SelectProbe after testMember ran with Catalogue, so
  // the closing line is added here.
  if (member.order == CreationOrder::SelectProbe) member.closingLine = {Sink::List, kClosingLine};
  return member;
}

// Every order on every starting state: what is created, what is left alone, which line goes
// where, and that a second call creates nothing.
TEST_F(CreationTest, EachOrderOnEachStartingState) {
  for (const Variant& variant : variants()) {
    for (State state :
         {State::Nothing, State::TableOnly, State::TableAndGenerator, State::GeneratorOnly}) {
      SCOPED_TRACE(std::string(variant.name) + ", state " + std::to_string(int(state)));
      // A fresh database for each case.
      std::remove(db.c_str());
      std::remove("log.txt");
      testing::createEmptyDatabase(db);
      const bool tableBefore = state == State::TableOnly || state == State::TableAndGenerator;
      const bool generatorBefore =
          state == State::TableAndGenerator || state == State::GeneratorOnly;
      if (tableBefore) testing::exec(db, "CREATE TABLE TESTT (ID INTEGER NOT NULL, A INTEGER)");
      if (generatorBefore) {
        testing::exec(db, "CREATE GENERATOR TESTT_GEN");
        // Starting the generator at 7 keeps it apart from one the engine creates, which it sets to
        // 1. The trigger then hands out 8 or 2.
        testing::exec(db, "SET GENERATOR TESTT_GEN TO 7");
      }

      const TableMember member = memberOf(variant);
      const bool selectProbe = member.order == CreationOrder::SelectProbe;
      const bool createsTable = !tableBefore;
      // The select probe looks no further once it finds the table. With State::TableOnly it
      // creates neither the generator nor the trigger, even though both are missing.
      const bool createsGenerator = !generatorBefore && (!selectProbe || createsTable);
      const bool createsTrigger = !selectProbe || createsTable;

      const auto attachmentsBefore = db::stats().attachments;
      run(member);
      const auto attachments = db::stats().attachments - attachmentsBefore;

      Lines expected{"line:" + std::string(kStart)};
      if (createsTable) expected.push_back("line:" + std::string(kTableLine));
      if (createsTrigger) expected.push_back("box:" + std::string(kTriggerLine));
      if (selectProbe && createsTable) expected.push_back("line:" + std::string(kClosingLine));
      EXPECT_EQ(shown(), expected);
      EXPECT_EQ(logMessages(), createsGenerator ? Lines{kGeneratorLine} : Lines{});
      // A select probe that creates the table uses two attachments: the select on the first, the
      // rest on the second. Every other case uses the variant's own count.
      EXPECT_EQ(attachments, selectProbe && createsTable ? 2 : variant.attachments);

      // A created table has ID plus three columns, 4 in all. The pre-existing one has ID and A, 2
      // in all.
      EXPECT_EQ(testing::columns(db, "TESTT").size(), createsTable ? 4u : 2u);
      ASSERT_EQ(testing::generatorExists(db, "TESTT_GEN"), generatorBefore || createsGenerator);
      if (generatorBefore || createsGenerator) {
        EXPECT_EQ(testing::generatorValue(db, "TESTT_GEN"), generatorBefore ? 7 : 1);
      }
      EXPECT_EQ(testing::triggerExists(db, "TESTT_ID"), createsTrigger);

      // Nothing is created again; only the start line is written.
      run(member);
      // On the second call every probe finds its object. Only the start line is shown, and the
      // file log still holds just the first call's generator line.
      EXPECT_EQ(shown(), Lines{"line:" + std::string(kStart)});
      EXPECT_EQ(logMessages(), createsGenerator ? Lines{kGeneratorLine} : Lines{});

      // The trigger hands out the generator's next value to a row without an ID.
      testing::exec(db, "INSERT INTO TESTT (ID) VALUES (0)");
      // The trigger replaces only a null or zero ID. The row with 40 keeps it, while the row with
      // 0 gets the generator's next value: 7 becomes 8, a created 1 becomes 2, and with no trigger
      // it stays 0.
      testing::exec(db, "INSERT INTO TESTT (ID) VALUES (40)");
      // Chosen as traced for the insert of 0 above.
      const std::string expectedId = !createsTrigger ? "0" : generatorBefore ? "8" : "2";
      EXPECT_EQ(testing::rows(db, "SELECT ID FROM TESTT ORDER BY ID"),
                (std::vector<Lines>{{expectedId}, {"40"}}));
    }
  }
}

// Every statement the engine sends, as the client layer hands it to the server (trailing
// terminators dropped, "COMMIT;" not sent), with the connection it went over.
std::vector<std::pair<std::uint64_t, std::string>> sent;
// The attachment count before the run. Subtracting it numbers the run's connections from 1.
std::uint64_t attachmentsAtStart = 0;
void recordStatement(const std::string& statement, bool) {
  // The boolean argument is ignored. Each statement is stored with the number of the attachment
  // that was current when it was sent.
  sent.emplace_back(db::stats().attachments - attachmentsAtStart, statement);
}

// Drops every CR and LF and then any trailing spaces and semicolons. For example "... = 'PAZAR' ;"
// becomes "... = 'PAZAR'", so built texts compare equal to what the client layer sent.
std::string withoutLineBreaksAndTerminator(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  while (!text.empty() && (text.back() == ' ' || text.back() == ';')) text.pop_back();
  return text;
}

// Each order sends its probes and statements in its own sequence over its own connections.
TEST_F(CreationTest, EachOrderSendsItsStatementsInTurnOverItsConnections) {
  // Each entry is the connection number and the kind of statement. For the three-connection
  // catalogue, the table goes over 1, the generator over 2 and the trigger over 3. The select
  // probe sends its select over 1 and everything else over 2.
  const std::vector<Lines> expected = {
      {"1 table?", "1 CREATE TABLE", "1 generator?", "1 CREATE GENERATOR", "1 SET GENERATOR",
       "1 trigger?", "1 CREATE TRIGGER"},
      {"1 table?", "1 CREATE TABLE", "2 generator?", "2 CREATE GENERATOR", "2 SET GENERATOR",
       "2 trigger?", "2 CREATE TRIGGER"},
      {"1 table?", "1 CREATE TABLE", "2 generator?", "2 CREATE GENERATOR", "2 SET GENERATOR",
       "3 trigger?", "3 CREATE TRIGGER"},
      {"1 generator?", "1 CREATE GENERATOR", "1 SET GENERATOR", "1 table?", "1 CREATE TABLE",
       "2 trigger?", "2 CREATE TRIGGER"},
      {"1 generator?", "1 CREATE GENERATOR", "1 SET GENERATOR", "1 table?", "1 CREATE TABLE",
       "1 trigger?", "1 CREATE TRIGGER"},
      // Re-established: disconnected and connected twice before the trigger step.
      {"1 generator?", "1 CREATE GENERATOR", "1 SET GENERATOR", "1 table?", "1 CREATE TABLE",
       "3 trigger?", "3 CREATE TRIGGER"},
      {"1 select?", "1 CREATE TABLE", "2 generator?", "2 CREATE GENERATOR", "2 SET GENERATOR",
       "2 trigger?", "2 CREATE TRIGGER"},
  };
  ASSERT_EQ(expected.size(), variants().size());
  for (std::size_t i = 0; i < variants().size(); ++i) {
    SCOPED_TRACE(variants()[i].name);
    std::remove(db.c_str());
    testing::createEmptyDatabase(db);
    const TableMember member = memberOf(variants()[i]);
    const TextSet set = member.textSet;
    auto same = [](const std::string& sentText, const std::string& line) {
      return sentText == withoutLineBreaksAndTerminator(line);
    };
    std::string createTable;
    // Lines are joined with nothing between them. That matches stripping the line breaks, with no
    // space put in their place.
    for (const std::string& line : createTableLines(member)) createTable += line;
    std::string select;
    for (const std::string& line : selectProbeLines("TESTT")) select += line;

    sent.clear();
    attachmentsAtStart = db::stats().attachments;
    // Set only around the run, so the statements of later tests are not recorded.
    db::stats().recorder = recordStatement;
    run(member);
    db::stats().recorder = nullptr;

    Lines got;
    for (const auto& [connection, text] : sent) {
      // An unmatched statement keeps its text, so a failure shows what was sent.
      std::string kind = "other: " + text;
      if (same(text, probeLine(Probe::Table, set, "TESTT"))) kind = "table?";
      if (same(text, probeLine(Probe::Generator, set, "TESTT_GEN"))) kind = "generator?";
      if (same(text, probeLine(Probe::Trigger, set, "TESTT_ID"))) kind = "trigger?";
      // The select and CREATE TABLE texts are built from several lines. The sent text is stripped
      // the same way before comparing.
      if (same(withoutLineBreaksAndTerminator(text), select)) kind = "select?";
      if (same(withoutLineBreaksAndTerminator(text), createTable)) kind = "CREATE TABLE";
      if (text == "CREATE GENERATOR TESTT_GEN") kind = "CREATE GENERATOR";
      if (text == "SET GENERATOR TESTT_GEN TO 1") kind = "SET GENERATOR";
      if (same(text, triggerStatement(set, "TESTT"))) kind = "CREATE TRIGGER";
      got.push_back(std::to_string(connection) + " " + kind);
    }
    EXPECT_EQ(got, expected[i]);
  }
}

TEST_F(CreationTest, CreatedTableCarriesItsColumns) {
  run(testMember(CreationOrder::Catalogue));
  const auto columns = testing::columns(db, "TESTT");
  ASSERT_EQ(columns.size(), 4u);
  EXPECT_EQ(columns[0].name, "ID");
  EXPECT_EQ(columns[0].defaultSource, "DEFAULT 0");
  EXPECT_TRUE(columns[0].notNull);
  EXPECT_EQ(columns[1].type, "VARCHAR(10)");
  EXPECT_EQ(columns[1].collation, "UTF8");
  EXPECT_TRUE(columns[1].notNull);
  EXPECT_FALSE(columns[2].notNull);
  EXPECT_EQ(columns[3].computedSource, "(iznos*2)");
  // The created trigger turns the null ID into 2 (the generator, set to 1, plus 1). NAZIV takes
  // its default 'x', and DVA is computed as 2.5*2, shown with two decimals.
  testing::exec(db, "INSERT INTO TESTT (ID, IZNOS) VALUES (NULL, 2.5)");
  EXPECT_EQ(testing::rows(db, "SELECT ID, NAZIV, DVA FROM TESTT"),
            (std::vector<Lines>{{"2", "x", "5.00"}}));
}

TEST_F(CreationTest, FixedLinesAndFurtherStepsOnEveryCall) {
  TableMember member = testMember(CreationOrder::Catalogue);
  member.fixedLine = {Sink::File, "Tform1.crttestt."};
  // Placed AfterQuery, the fixed line comes before the generator line in the file, and it is
  // written again on every call.
  member.fixedPlace = TableMember::FixedPlace::AfterQuery;
  run(member);
  EXPECT_EQ(logMessages(), (Lines{"Tform1.crttestt.", kGeneratorLine}));
  run(member);
  EXPECT_EQ(logMessages(), (Lines{"Tform1.crttestt.", kGeneratorLine, "Tform1.crttestt."}));

  TableMember second = testMember(CreationOrder::Catalogue);
  second.table = "DRUGA";
  second.startLine = "CrtDRUGA";
  // Empty table and generator lines show nothing. The trigger line is the only creation line in
  // the list.
  second.tableLine = {};
  second.generatorLine = {};
  second.triggerLine = {Sink::List, "DRUGA_ID"};
  second.fixedLine = {Sink::List, "******  fixed *********"};
  // Runs on every call. addfield reports "Potrebno Dodavanje polja <vrsta> !" only while the
  // column is missing, so the second call shows just the fixed line and "further".
  second.further = [](Steps& steps) {
    steps.poruka("further");
    steps.addfield("DRUGA", "vrsta", "varchar(1)", "'0'", "NOT NULL COLLATE UTF8");
  };
  run(second);
  EXPECT_EQ(shown(), (Lines{"line:CrtDRUGA", "line:DRUGA_ID", "line:******  fixed *********",
                            "line:further", "line:Potrebno Dodavanje polja <vrsta> !"}));
  run(second);
  EXPECT_EQ(shown(), (Lines{"line:CrtDRUGA", "line:******  fixed *********", "line:further"}));
  EXPECT_TRUE(testing::columnExists(db, "DRUGA", "VRSTA"));
}

TEST_F(CreationTest, ViewWithTheTableNameCountsAsPresent) {
  // A view named TESTT is found by the table probe, so no table is created. The generator and the
  // trigger are still created.
  testing::exec(db, "CREATE TABLE BASE (ID INTEGER)");
  testing::exec(db, "CREATE VIEW TESTT (ID) AS SELECT ID FROM BASE");
  TableMember member = testMember(CreationOrder::Catalogue);
  run(member);
  EXPECT_EQ(shown(), (Lines{"line:CrtTESTT ", "box:Triger TESTT_ID napravljen "}));
  EXPECT_TRUE(testing::generatorExists(db, "TESTT_GEN"));
}

TEST_F(CreationTest, LowerCaseNamesAreFoundByTheNextCallsProbes) {
  for (CreationOrder order : {CreationOrder::Catalogue, CreationOrder::GeneratorFirst}) {
    SCOPED_TRACE(int(order));
    TableMember member = testMember(order);
    // Lower-case names test that the created objects end up under upper-case names. Those are the
    // names the next call's probes look for.
    member.table = order == CreationOrder::Catalogue ? "prometx" : "prometlogx";
    const std::string upper = db::upperAscii(member.table);
    run(member);
    EXPECT_TRUE(testing::relationExists(db, upper));
    EXPECT_TRUE(testing::generatorExists(db, upper + "_GEN"));
    EXPECT_TRUE(testing::triggerExists(db, upper + "_ID"));
    testing::exec(db, "INSERT INTO " + upper + " (ID) VALUES (0)");
    run(member);
    // The start line stays kStart because only the table name changed. The generator value 2 shows
    // the second call did not set it back to 1 after the insert moved it.
    EXPECT_EQ(shown(), Lines{"line:CrtTESTT "});
    EXPECT_EQ(testing::generatorValue(db, upper + "_GEN"), 2);
  }
}

TEST_F(CreationTest, SelectProbeUsesTheMembersOwnSpellingOfTheTable) {
  TableMember member = testMember(CreationOrder::SelectProbe);
  // The select probe names the table as probeTable spells it. "testt" finds the upper-case TESTT,
  // so the second call creates nothing.
  member.probeTable = "testt";
  run(member);
  EXPECT_TRUE(testing::relationExists(db, "TESTT"));
  run(member);
  EXPECT_EQ(shown(), Lines{"line:CrtTESTT "});
}

// Any failure of the select probe counts as a missing table; the creation then fails.
TEST_F(CreationTest, SelectProbeFailingForAnotherReasonLeadsToTheCreationsError) {
  // A TESTT without an ID column makes the ordered select fail, which counts as missing. The
  // CREATE TABLE that follows then fails because the table exists, and nothing after it runs.
  testing::exec(db, "CREATE TABLE TESTT (A INTEGER)");
  EXPECT_THROW(run(testMember(CreationOrder::SelectProbe)), db::Error);
  EXPECT_EQ(shown(), Lines{"line:CrtTESTT "});
  EXPECT_FALSE(testing::generatorExists(db, "TESTT_GEN"));
}

TEST_F(CreationTest, ErrorLeavesTheMemberWithWhatItCreatedSoFar) {
  TableMember member = testMember(CreationOrder::GeneratorFirst);
  // A column of an unknown type makes CREATE TABLE fail after GeneratorFirst has already created
  // the generator.
  member.columns.push_back({"BAD", "NOSUCHTYPE", "", false, false, ""});
  EXPECT_THROW(run(member), db::Error);
  EXPECT_EQ(shown(), Lines{"line:CrtTESTT "});
  EXPECT_TRUE(testing::generatorExists(db, "TESTT_GEN"));
  EXPECT_FALSE(testing::relationExists(db, "TESTT"));
  EXPECT_FALSE(testing::triggerExists(db, "TESTT_ID"));

  // The next call creates only what is still missing and keeps the generator's value.
  testing::exec(db, "SET GENERATOR TESTT_GEN TO 5");
  // Without the bad column, the next call finds the generator and neither recreates it nor resets
  // it to 1. It creates only the table and the trigger.
  member.columns.pop_back();
  run(member);
  EXPECT_EQ(shown(), (Lines{"line:CrtTESTT ", "line:Tabela TESTT kreirana.",
                            "box:Triger TESTT_ID napravljen "}));
  EXPECT_EQ(testing::generatorValue(db, "TESTT_GEN"), 5);
}

// A stop that comes once the table is being made waits for its generator and trigger where no
// later call would make them: the select probe finds the table and looks no further.
TEST_F(CreationTest, StopDuringASelectProbeCreationWaitsForTheGeneratorAndTrigger) {
  // Requests a stop just as the CREATE TABLE statement is handed to the server.
  db::stats().recorder = [](const std::string& text, bool) {
    if (text.rfind("CREATE TABLE", 0) == 0) db::requestStop();
  };
  try {
    run(testMember(CreationOrder::SelectProbe));
  } catch (const db::Interrupted&) {
  }
  db::stats().recorder = nullptr;
  // The stop stays requested: the look at the catalogue must not be stopped by it.
  db::StopDeferred looking;
  // Although the call was interrupted, the generator and the trigger exist beside the table.
  EXPECT_TRUE(testing::relationExists(db, "TESTT"));
  EXPECT_TRUE(testing::generatorExists(db, "TESTT_GEN"));
  EXPECT_TRUE(testing::triggerExists(db, "TESTT_ID"));
}

TEST_F(CreationTest, EmptyOrderDoesNothing) {
  // Empty: two calls write no event, make no attachment, log nothing and create no table.
  TableMember member = testMember(CreationOrder::Empty);
  const auto attachmentsBefore = db::stats().attachments;
  run(member);
  run(member);
  EXPECT_TRUE(window.events.empty());
  EXPECT_EQ(db::stats().attachments, attachmentsBefore);
  EXPECT_TRUE(logMessages().empty());
  EXPECT_FALSE(testing::relationExists(db, "TESTT"));
}

TEST_F(CreationTest, UnknownProcedureIsAProgrammingError) {
  // Looking up a name with no member throws std::logic_error naming it, before anything reaches
  // the window.
  Steps steps(window, db);
  try {
    steps.create("crtnosuchtable");
    FAIL() << "no error";
  } catch (const std::logic_error& error) {
    EXPECT_NE(std::string(error.what()).find("crtnosuchtable"), std::string::npos);
  }
  EXPECT_TRUE(window.events.empty());
}

TEST(Members, LookedUpByProcedureName) {
  // Unknown names give nullptr. Every listed member is found again under its own procedure name,
  // as the same object.
  EXPECT_EQ(findMember("crtnosuchtable"), nullptr);
  for (const TableMember* member : allMembers()) {
    EXPECT_EQ(findMember(member->procedure), member) << member->procedure;
  }
}

}  // namespace
}  // namespace velmor
