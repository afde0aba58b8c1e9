// The VAT-return and fiscal-journal table creators, the journal's type changes and the
// sending of the annex's seed rows, on real databases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/fb.h"
#include "schema/popdv.h"
#include "schema/steps.h"
#include "tests/support/creation_checks.h"
#include "tests/support/testing.h"

namespace velmor {
namespace {

using Lines = std::vector<std::string>;

// Column texts of a fresh POPDV. OPIS and FORMA are VARCHAR(510), and the seeded descriptions
// checked below stay within 258 characters.
const Lines kPopdvColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "AOP VARCHAR(4) DEFAULT '0000' NOT NULL UTF8",
    "RB VARCHAR(10) DEFAULT '1' NOT NULL UTF8",
    "OPIS VARCHAR(510) DEFAULT '.' NOT NULL UTF8",
    "C1 VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "C2 VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "C3 VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "C4 VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "N1 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "N2 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "N3 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "N4 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "FORMA VARCHAR(510) DEFAULT '.' NOT NULL UTF8",
};

// Column texts of a fresh JURNAL. DATUM defaults to a fixed date literal rather than 'TODAY', and
// the insert check reads that literal back.
const Lines kJurnalColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "INTRN INTEGER DEFAULT 0 NOT NULL",
    "BRFRN VARCHAR(50) DEFAULT '0' NOT NULL UTF8",
    "DATUM DATE DEFAULT '2022-01-01' NOT NULL",
    "VREME VARCHAR(20) DEFAULT '.' NOT NULL UTF8",
    "TIPRN VARCHAR(25) DEFAULT 'Promet' NOT NULL UTF8",
    "VRSTARN VARCHAR(25) DEFAULT 'Prodaja' NOT NULL UTF8",
    "OPERATER VARCHAR(20) DEFAULT 'Operater' NOT NULL UTF8",
    "UKIZNOS NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "GOTOVINA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PDVV NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PDVN NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OSNPDVV NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OSNPDVN NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OBJEKAT VARCHAR(20) DEFAULT 'MP' NOT NULL UTF8",
    "KASA VARCHAR(20) DEFAULT 'KASA1' NOT NULL UTF8",
    "DT VARCHAR(30) DEFAULT 'DT' NOT NULL UTF8",
    "KUPACID VARCHAR(20) DEFAULT 'RS' NOT NULL UTF8",
    "KUPACOPIS VARCHAR(40) DEFAULT '.' NOT NULL UTF8",
    "PROVERA VARCHAR(40) DEFAULT 'OK' NOT NULL UTF8",
    "SENDFILE VARCHAR(70) DEFAULT '.' NOT NULL UTF8",
    "RESPONCE VARCHAR(70) DEFAULT '.' NOT NULL UTF8",
};

const Lines kJparoviColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "DATUM DATE DEFAULT '2022-01-01' NOT NULL",
    "VREME VARCHAR(20) DEFAULT '.' NOT NULL UTF8",
    "UPISAN VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "SENDFILE VARCHAR(70) DEFAULT '.' NOT NULL UTF8",
    "RESPONCE VARCHAR(70) DEFAULT '.' NOT NULL UTF8",
};

// Object lines that the journal creators write to the log file rather than the window: the long
// form without its start line.
Lines journalFileLines(const std::string& table) {
  return {"KREIRANA JE TABELA " + table +
              " - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA DOSTUPNA.",
          "GENERISANJE " + table + " GENERATORA - KRAJ !!!",
          "GENERISANJE " + table + " TRIGERA - KRAJ !!!"};
}

std::string columnText(const std::string& db, const std::string& table, const std::string& column) {
  for (const std::string& text : testing::columnTexts(db, table)) {
    if (text.rfind(column + " ", 0) == 0) return text;
  }
  return "<none>";
}

class VatTablesTest : public testing::EmptyDatabaseTest {
 protected:
  // Makes a turnover table in the database at path, with BRDOK as VARCHAR(10) and one row. This
  // lets a test check a widening and show that the row survives it.
  void makeTurnoverTable(const std::string& path, const std::string& table) {
    testing::exec(path, "CREATE TABLE " + table +
                            " (ID INTEGER NOT NULL, BRDOK VARCHAR(10) DEFAULT '.' NOT NULL)");
    testing::exec(path, "INSERT INTO " + table + " (ID, BRDOK) VALUES (1, 'RAC-101')");
  }
};

// Short-form lines go to the window and nothing goes to the log. A second call writes just the
// start line, and the trigger's first ID is 2 because the generator stood at 1.
TEST_F(VatTablesTest, AnnexTableIsCreatedOnceWithItsListLines) {
  create("crtpopdv");
  EXPECT_EQ(window.lines, (Lines{"CrtPOPDV ", "POPDV_GEN generator", "Triger POPDV_ID napravljen ",
                                 "Tabela POPDV kreirana. Pokreni ponovo program."}));
  EXPECT_EQ(testing::columnTexts(db, "POPDV"), kPopdvColumns);
  EXPECT_EQ(testing::generatorValue(db, "POPDV_GEN"), 1);
  EXPECT_TRUE(testing::triggerExists(db, "POPDV_ID"));
  EXPECT_EQ(testing::logMessages(), Lines{});

  window.lines.clear();
  create("crtpopdv");
  EXPECT_EQ(window.lines, Lines{"CrtPOPDV "});
  testing::exec(db, "INSERT INTO POPDV (ID) VALUES (0)");
  EXPECT_EQ(testing::value(db, "SELECT ID FROM POPDV"), "2");
}

// An existing POPDV, even one with only ID, stops the creator after its start line; no generator
// or trigger is made.
TEST_F(VatTablesTest, AnnexTableThatExistsWithoutGeneratorGetsNone) {
  testing::exec(db, "CREATE TABLE POPDV (ID INTEGER NOT NULL)");
  create("crtpopdv");
  EXPECT_EQ(window.lines, Lines{"CrtPOPDV "});
  EXPECT_FALSE(testing::generatorExists(db, "POPDV_GEN"));
  EXPECT_FALSE(testing::triggerExists(db, "POPDV_ID"));
}

// JPAROVI shows only its start line in the window, and its three object lines go to the log file.
// After the second call, the log list is still those same three lines.
TEST_F(VatTablesTest, PairsTableWritesItsObjectLinesToTheLogFile) {
  create("crtJPAROVI");
  EXPECT_EQ(window.lines, Lines{"CrtJPAROVI "});
  EXPECT_EQ(testing::logMessages(), journalFileLines("JPAROVI"));
  EXPECT_EQ(testing::columnTexts(db, "JPAROVI"), kJparoviColumns);
  EXPECT_EQ(testing::generatorValue(db, "JPAROVI_GEN"), 1);
  EXPECT_TRUE(testing::triggerExists(db, "JPAROVI_ID"));

  window.lines.clear();
  create("crtJPAROVI");
  EXPECT_EQ(window.lines, Lines{"CrtJPAROVI "});
  EXPECT_EQ(testing::logMessages(), journalFileLines("JPAROVI"));
  testing::exec(db, "INSERT INTO JPAROVI (ID) VALUES (0)");
  EXPECT_EQ(testing::value(db, "SELECT ID FROM JPAROVI"), "2");
}

// Both PROMET and PROMETR exist. The creator makes JURNAL and widens BRDOK in each table from
// VARCHAR(10) to VARCHAR(30), keeping its default, NOT NULL and the row.
TEST_F(VatTablesTest, JournalWidensBothDocumentNumbersOnEveryCall) {
  makeTurnoverTable(db, "PROMET");
  makeTurnoverTable(db, "PROMETR");

  create("crtjurnal");
  EXPECT_EQ(window.lines, Lines{"CrtJURNAL "});
  EXPECT_EQ(testing::logMessages(), journalFileLines("JURNAL"));
  EXPECT_EQ(testing::columnTexts(db, "JURNAL"), kJurnalColumns);
  EXPECT_EQ(testing::generatorValue(db, "JURNAL_GEN"), 1);
  EXPECT_TRUE(testing::triggerExists(db, "JURNAL_ID"));
  EXPECT_EQ(columnText(db, "PROMET", "BRDOK"), "BRDOK VARCHAR(30) DEFAULT '.' NOT NULL");
  EXPECT_EQ(columnText(db, "PROMETR", "BRDOK"), "BRDOK VARCHAR(30) DEFAULT '.' NOT NULL");
  EXPECT_EQ(testing::value(db, "SELECT BRDOK FROM PROMETR"), "RAC-101");

  // Already VARCHAR(30): the changes are sent again and accepted.
  window.lines.clear();
  create("crtjurnal");
  EXPECT_EQ(window.lines, Lines{"CrtJURNAL "});
  EXPECT_EQ(testing::logMessages(), journalFileLines("JURNAL"));

  // The inserted row takes every default: ID 2 from the trigger and generator, the fixed DATUM,
  // and UKIZNOS as 0.00 with its two decimals.
  testing::exec(db, "INSERT INTO JURNAL (ID) VALUES (0)");
  EXPECT_EQ(testing::rows(db, "SELECT ID, DATUM, TIPRN, VRSTARN, KASA, UKIZNOS FROM JURNAL"),
            (std::vector<Lines>{{"2", "2022-01-01", "Promet", "Prodaja", "KASA1", "0.00"}}));
}

// Without PROMETR, only PROMET is widened, and PROMETR is not created.
TEST_F(VatTablesTest, JournalLeavesATurnoverTableThatDoesNotExistYet) {
  makeTurnoverTable(db, "PROMET");
  create("crtjurnal");
  EXPECT_EQ(columnText(db, "PROMET", "BRDOK"), "BRDOK VARCHAR(30) DEFAULT '.' NOT NULL");
  EXPECT_FALSE(testing::relationExists(db, "PROMETR"));
  EXPECT_EQ(testing::logMessages(), journalFileLines("JURNAL"));
}

// Without PROMET, the type change fails with db::Error, yet JURNAL and its trigger remain. So the
// objects are made before the type changes and are not undone by the failure.
TEST_F(VatTablesTest, JournalWithoutTurnoverTableFailsAfterCreatingItsObjects) {
  EXPECT_THROW(create("crtjurnal"), db::Error);
  EXPECT_TRUE(testing::relationExists(db, "JURNAL"));
  EXPECT_TRUE(testing::triggerExists(db, "JURNAL_ID"));
}

// The creator makes JURNAL in db but sends the BRDOK changes to the database named in the settings
// file, and only to the turnover tables that exist there. PROMETR in db keeps VARCHAR(10)
// throughout.
TEST_F(VatTablesTest, TypeChangesGoToTheSettingsFilesDatabase) {
  // dbpath has PROMETR; the settings file's database has PROMET only.
  const std::string settingsDb = folder.file("settings.fdb");
  testing::createEmptyDatabase(settingsDb);
  makeTurnoverTable(settingsDb, "PROMET");
  makeTurnoverTable(db, "PROMETR");
  testing::writeSettings(settingsDb);

  create("crtjurnal");
  EXPECT_TRUE(testing::relationExists(db, "JURNAL"));
  EXPECT_FALSE(testing::relationExists(settingsDb, "JURNAL"));
  EXPECT_EQ(columnText(settingsDb, "PROMET", "BRDOK"), "BRDOK VARCHAR(30) DEFAULT '.' NOT NULL");
  EXPECT_EQ(columnText(db, "PROMETR", "BRDOK"), "BRDOK VARCHAR(10) DEFAULT '.' NOT NULL");
  EXPECT_FALSE(testing::relationExists(settingsDb, "PROMETR"));

  // Once the settings file's database has PROMETR, it is widened there.
  makeTurnoverTable(settingsDb, "PROMETR");
  // Once PROMETR exists in the settings database, the next call widens it there as well.
  create("crtjurnal");
  EXPECT_EQ(columnText(settingsDb, "PROMETR", "BRDOK"), "BRDOK VARCHAR(30) DEFAULT '.' NOT NULL");
  EXPECT_EQ(columnText(db, "PROMETR", "BRDOK"), "BRDOK VARCHAR(10) DEFAULT '.' NOT NULL");
}

// UTF-8 characters, not bytes.
std::size_t characters(const std::string& text) {
  std::size_t count = 0;
  // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so every character counts
  // once. For example, the two bytes of Cyrillic Г, 0xD0 0x93, count as 1.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// The annex item numbers in seed order, 122 in all. FillpopdvInsertsEverySeedRow matches them
// against RB for every row except the first.
const Lines kItemNumbers = {
    "1",     "1.1",   "1.2",   "1.3",  "1.4",   "1.5",   "1.6",   "1.7",   "2",    "2.1",
    "2.2",   "2.3",   "2.4",   "2.5",  "2.6",   "2.7",   "3",     "3.1",   "3.2",  "3.3",
    "3.4",   "3.5",   "3.6",   "3.7",  "3.8",   "3.9",   "3.10",  "3a",    "3a.1", "3a.2",
    "3a.3",  "3a.4",  "3a.5",  "3a.6", "3a.7",  "3a.8",  "3a.9",  "4",     "4.1",  "4.1.1",
    "4.1.2", "4.1.3", "4.1.4", "4.2",  "4.2.1", "4.2.2", "4.2.3", "4.2.4", "5",    "5.1",
    "5.2",   "5.3",   "5.4",   "5.5",  "5.6",   "5.7",   "6",     "6.1",   "6.2",  "6.2.1",
    "6.2.2", "6.2.3", "6.3",   "6.4",  "7",     "7.1",   "7.2",   "7.3",   "7.4",  "8",
    "8a",    "8a.1",  "8a.2",  "8a.3", "8a.4",  "8a.5",  "8a.6",  "8a.7",  "8a.8", "8b",
    "8b.1",  "8b.2",  "8b.3",  "8b.4", "8b.5",  "8b.6",  "8b.7",  "8v",    "8v.1", "8v.2",
    "8v.3",  "8v.4",  "8g",    "8g.1", "8g.2",  "8g.3",  "8g.4",  "8g.5",  "8g.6", "8d",
    "8d.1",  "8d.2",  "8d.3",  "8dj",  "8e",    "8e.1",  "8e.2",  "8e.3",  "8e.4", "8e.5",
    "8e.6",  "9",     "9a",    "9a.1", "9a.2",  "9a.3",  "9a.4",  "10",    "11",   "11.1",
    "11.2",  "11.3"};

TEST(PopdvSeed, HasOneStatementPerAnnexItemInOrder) {
  const Lines& lines = popdvSeedLines();
  // Every seed line is one INSERT into POPDV that names all columns except ID, which the trigger
  // fills.
  ASSERT_EQ(lines.size(), 122u);
  ASSERT_EQ(kItemNumbers.size(), 122u);
  const std::string head =
      "INSERT INTO POPDV (AOP, RB, OPIS, C1, C2, C3, C4, N1, N2, N3, N4, FORMA) VALUES (";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(lines[i].rfind(head, 0), 0u);
    // The first seven lines end without a semicolon and the rest end with one. All of them end
    // with the same four zero amounts and the same FORMA value.
    const std::string tail = i < 7 ? "'0.00', '0.00', '0.00', '0.00', '.   ')"
                                   : "'0.00', '0.00', '0.00', '0.00', '.   ');";
    ASSERT_GE(lines[i].size(), tail.size());
    EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
    // No line holds a newline, so joining the lines with CR LF keeps exactly one statement per
    // line.
    EXPECT_EQ(lines[i].find('\n'), std::string::npos);
  }
}

TEST_F(VatTablesTest, FillpopdvInsertsEverySeedRow) {
  create("crtpopdv");
  window.lines.clear();
  std::string memo;
  // Joins the seed lines with CR LF into one memo text, the form FILLPOPDV takes.
  for (const std::string& line : popdvSeedLines()) memo += line + "\r\n";

  Steps steps(window, db);
  FILLPOPDV(steps, memo);

  // Seeding writes nothing to the window or to the log.
  EXPECT_EQ(window.lines, Lines{});
  EXPECT_EQ(testing::logMessages(), Lines{});
  const auto rows = testing::rows(
      db, "SELECT ID, AOP, RB, OPIS, C1, C2, C3, C4, N1, N2, N3, N4, FORMA FROM POPDV ORDER BY ID");
  ASSERT_EQ(rows.size(), 122u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Lines& row = rows[i];
    SCOPED_TRACE(row[2]);
    // IDs start at 2 because crtpopdv left the generator at 1, and the rows follow seed order.
    EXPECT_EQ(row[0], std::to_string(i + 2));
    // Only the first row has AOP 0001. Its RB reads "1   " with trailing spaces, while every other
    // RB equals its kItemNumbers entry.
    EXPECT_EQ(row[1], i == 0 ? "0001" : "0000");
    EXPECT_EQ(row[2], i == 0 ? "1   " : kItemNumbers[i]);
    EXPECT_FALSE(row[3].empty());
    // OPIS length is counted in UTF-8 characters, not bytes, against a limit of 258.
    EXPECT_LE(characters(row[3]), 258u);
    // C1 to C4 hold captions. The first row and items 3 and 3a have named ones; every other row
    // has four padded zeros.
    Lines captions(row.begin() + 4, row.begin() + 8);
    if (i == 0) {
      EXPECT_EQ(captions, (Lines{"vrednost", "0   ", "0   ", "0   "}));
    } else if (kItemNumbers[i] == "3") {
      EXPECT_EQ(captions, (Lines{"Osn-opsta", "Pdv-opsta", "Osn-posebna", "Pdv-posebna"}));
    } else if (kItemNumbers[i] == "3a") {
      EXPECT_EQ(captions, (Lines{"Pdv-opsta", "Pdv-posebna", "0   ", "0   "}));
    } else {
      EXPECT_EQ(captions, (Lines{"0   ", "0   ", "0   ", "0   "}));
    }
    // N1 to N4 and FORMA hold the same values in all 122 rows.
    EXPECT_EQ(Lines(row.begin() + 8, row.end()), (Lines{"0.00", "0.00", "0.00", "0.00", ".   "}));
  }
}

}  // namespace
}  // namespace velmor
