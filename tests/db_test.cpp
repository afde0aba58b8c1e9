// The database layer on real databases through the embedded engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/fb.h"
#include "tests/support/testing.h"

namespace velmor {
namespace {

using db::Connection;
using db::Query;
using testing::TempFolder;

std::unique_ptr<Connection> connectTo(const std::string& path, const std::string& library = "") {
  auto connection = std::make_unique<Connection>();
  connection->properties.push_back("codepage=UTF8");
  connection->database = path;
  connection->libraryLocation = library;
  connection->password = "lodgepine";
  connection->user = "SYSDBA";
  connection->protocol = "firebird-2.5";
  connection->connect();
  return connection;
}

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::createEmptyDatabase(path); }

  TempFolder folder;
  std::string path = folder.file("t.fdb");
};

TEST_F(DbTest, OpenReadsLazilyAndRowCountReadsAll) {
  auto connection = connectTo(path);
  connection->executeDirect("CREATE TABLE BIGTABLE (ID INTEGER, NAZIV VARCHAR(20))");
  connection->executeDirect(
      "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 3000) DO BEGIN "
      "INSERT INTO BIGTABLE VALUES (:I, 'x'); I = I + 1; END END");

  // The last row fails when it is fetched: an open that read every row would fail.
  Query probe(connection.get());
  probe.addSql("SELECT ID, 1 / (3000 - ID) AS BAD from BIGTABLE ORDER BY ID ;");
  probe.open();
  EXPECT_TRUE(probe.active());
  EXPECT_EQ(probe.fieldCount(), 2);
  EXPECT_EQ(probe.fieldText(0), "1");
  EXPECT_THROW(probe.rowCount(), db::Error);
  EXPECT_FALSE(probe.active());
  EXPECT_EQ(probe.rowCount(), 0);

  Query all(connection.get());
  all.addSql("SELECT * from BIGTABLE ;");
  all.open();
  EXPECT_EQ(all.fieldIndex("naziv"), 1);
  EXPECT_EQ(all.rowCount(), 3000);

  Query none(connection.get());
  none.addSql("SELECT * from BIGTABLE where ID > 5000");
  none.open();
  EXPECT_EQ(none.fieldCount(), 2);
  EXPECT_EQ(none.rowCount(), 0);
  EXPECT_TRUE(none.eof());
  EXPECT_EQ(none.fieldText(0), "");
}

TEST_F(DbTest, FirstLastAndNext) {
  auto connection = connectTo(path);
  connection->executeDirect("CREATE TABLE T (ID INTEGER)");
  for (const char* id : {"3", "1", "2"}) {
    connection->executeDirect(std::string("INSERT INTO T VALUES (") + id + ")");
  }
  Query query(connection.get());
  query.addSql("select ID from T");
  query.addSql("order by ID");
  query.open();
  EXPECT_EQ(query.fieldText(0), "1");
  query.last();
  EXPECT_EQ(query.fieldText(0), "3");
  query.first();
  std::vector<std::string> seen;
  for (; !query.eof(); query.next()) seen.push_back(query.fieldText(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(query.rowCount(), 3);

  // New statement lines close the query; the next open runs them.
  query.clearSql();
  EXPECT_FALSE(query.active());
  query.addSql("select ID from T where ID = 2");
  query.open();
  EXPECT_EQ(query.rowCount(), 1);
  EXPECT_EQ(query.fieldText(0), "2");
}

TEST_F(DbTest, FieldByNameComparesOnlyAToZWithoutCase) {
  auto connection = connectTo(path);
  Query query(connection.get());
  query.addSql("SELECT 1 AS KONTO, 2 AS \"MixedCase\", 3 AS \"ČAJ\" FROM RDB$DATABASE");
  query.open();
  EXPECT_EQ(query.fieldName(0), "KONTO");
  EXPECT_EQ(query.fieldName(1), "MixedCase");
  EXPECT_EQ(query.fieldByName("konto"), "1");
  EXPECT_EQ(query.fieldByName("MIXEDCASE"), "2");
  EXPECT_EQ(query.fieldByName("Čaj"), "3");
  // Only a to z are compared without case: "č" is not "Č".
  EXPECT_EQ(query.fieldIndex("čaj"), std::nullopt);
  EXPECT_EQ(query.fieldByName("NOSUCH"), std::nullopt);
}

TEST_F(DbTest, ValuesAsText) {
  db::FormatSettings saved = db::formatSettings();
  db::formatSettings().dateSeparator = '.';
  db::formatSettings().shortDateFormat = "dd/mm/yyyy";

  auto connection = connectTo(path);
  connection->executeDirect(
      "CREATE TABLE V (N183 NUMERIC(18,3), N182 NUMERIC(18,2), N92 NUMERIC(9,2), "
      "N41 NUMERIC(4,1), D154 DECIMAL(15,4), I INTEGER, B BIGINT, S SMALLINT, "
      "DP DOUBLE PRECISION, F FLOAT, DT DATE, TM TIME, TS TIMESTAMP, C3 CHAR(3), "
      "C2 CHAR(2), CN CHAR(4) CHARACTER SET NONE, VC VARCHAR(10), BT BLOB SUB_TYPE TEXT)");
  connection->executeDirect(
      "INSERT INTO V VALUES (1.5, 123456789012345.67, -1.05, 0.5, -0.0001, -42, "
      "-9223372036854775808, 7, 0.1, 1.5, '2024-03-05', '13:04:05.1234', "
      "'2024-12-31 00:00:09', 'ab', 'čž', 'x', 'x y ', NULL)");
  connection->executeDirect(
      "INSERT INTO V (N183, N182, N92, N41, D154, I, C3) VALUES "
      "(-0.005, -92233720368547758.08, 21474836.47, -0.1, 12345678901.2345, 0, 'čžš')");
  // A text blob longer than one segment.
  connection->executeDirect(
      "EXECUTE BLOCK AS DECLARE B BLOB SUB_TYPE TEXT = '" + std::string(100, 'a') +
      "'; DECLARE K INTEGER = 0; BEGIN WHILE (K < 10) DO BEGIN B = B || B; K = K + 1; END "
      "UPDATE V SET BT = :B || 'ž' WHERE I = 0; END");

  struct Case {
    const char* column;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"N183", "1.500", "-0.005"},
      {"N182", "123456789012345.67", "-92233720368547758.08"},
      {"N92", "-1.05", "21474836.47"},
      {"N41", "0.5", "-0.1"},
      {"D154", "-0.0001", "12345678901.2345"},
      {"I", "-42", "0"},
      {"B", "-9223372036854775808", ""},
      {"S", "7", ""},
      {"DP", "0.1", ""},
      {"F", "1.5", ""},
      {"DT", "05.03.2024", ""},
      {"TM", "13:04:05", ""},
      {"TS", "31.12.2024 00:00:09", ""},
      {"C3", "ab ", "čžš"},
      {"C2", "čž", ""},
      {"CN", "x   ", ""},
      {"VC", "x y ", ""},
  };
  Query query(connection.get());
  query.addSql("SELECT * FROM V ORDER BY I");
  query.open();
  for (const Case& c : cases) {
    query.first();
    EXPECT_EQ(query.fieldByName(c.column), c.first) << c.column;
    query.next();
    EXPECT_EQ(query.fieldByName(c.column), c.second) << c.column;
  }
  EXPECT_TRUE(query.fieldIsNull(*query.fieldIndex("B")));
  EXPECT_EQ(query.fieldByName("BT"), std::string(102400, 'a') + "ž");
  query.first();
  EXPECT_TRUE(query.fieldIsNull(*query.fieldIndex("BT")));
  EXPECT_FALSE(query.fieldIsNull(*query.fieldIndex("I")));

  db::formatSettings().decimalSeparator = ',';
  EXPECT_EQ(query.fieldByName("N183"), "1,500");
  EXPECT_EQ(query.fieldByName("DP"), "0,1");
  db::formatSettings() = saved;
}

TEST_F(DbTest, DoubledTerminatorAndCommitRunAsOneStatement) {
  auto connection = connectTo(path);
  connection->executeDirect("CREATE TABLE T (S VARCHAR(20)) ; ;");
  connection->executeDirect("INSERT INTO T VALUES ('a;b') ;\r\n ;");
  connection->executeDirect(
      "CREATE TRIGGER T_BI FOR T BEFORE INSERT AS BEGIN NEW.S = NEW.S || ';'; END ; ;");
  for (const char* commit : {"COMMIT;", " COMMIT ;", "commit work ; ;"}) {
    connection->executeDirect(commit);
    Query query(connection.get());
    query.addSql(commit);
    query.execute();
  }
  Query insert(connection.get());
  insert.addSql("INSERT INTO T VALUES ('c')");
  insert.addSql(" ;");
  insert.execute();
  // Committed: another attachment sees both rows.
  EXPECT_EQ(testing::rows(path, "SELECT S FROM T ORDER BY S"),
            (std::vector<std::vector<std::string>>{{"a;b"}, {"c;"}}));
}

TEST_F(DbTest, ColumnAdditionAfterProbeOnSameConnection) {
  auto connection = connectTo(path);
  connection->executeDirect("CREATE TABLE T (ID INTEGER)");
  connection->executeDirect("INSERT INTO T VALUES (1)");
  connection->executeDirect("INSERT INTO T VALUES (2)");

  Query probe(connection.get());
  probe.addSql("SELECT * from T ;");
  probe.open();
  ASSERT_FALSE(probe.fieldIndex("NOVA"));
  connection->executeDirect("ALTER TABLE T ADD NOVA INTEGER DEFAULT 0 NOT NULL");
  EXPECT_FALSE(probe.active());

  probe.open();
  Query alter(connection.get());
  alter.addSql("ALTER TABLE T ADD DRUGA VARCHAR(5)");
  alter.execute();
  EXPECT_FALSE(probe.active());
  connection->executeDirect("UPDATE T SET DRUGA = 'x'");

  probe.open();
  EXPECT_EQ(probe.fieldByName("nova"), "0");
  EXPECT_EQ(probe.fieldByName("druga"), "x");
  EXPECT_EQ(probe.rowCount(), 2);
}

TEST_F(DbTest, ErrorCarriesServerMessageAndStatement) {
  auto connection = connectTo(path);
  try {
    connection->executeDirect("INSERT INTO NOSUCH VALUES (1) ;");
    FAIL() << "no error";
  } catch (const db::Error& error) {
    std::string message = error.what();
    EXPECT_NE(message.find("Table unknown\nNOSUCH"), std::string::npos) << message;
    EXPECT_EQ(error.statement(), "INSERT INTO NOSUCH VALUES (1) ;");
  }
  Query query(connection.get());
  query.addSql("SELECT NOSUCHCOLUMN");
  query.addSql("FROM RDB$DATABASE");
  try {
    query.open();
    FAIL() << "no error";
  } catch (const db::Error& error) {
    EXPECT_NE(std::string(error.what()).find("NOSUCHCOLUMN"), std::string::npos);
    EXPECT_EQ(error.statement(), "SELECT NOSUCHCOLUMN\r\nFROM RDB$DATABASE");
  }
  EXPECT_FALSE(query.active());
  // The connection is still usable after a failed statement.
  connection->executeDirect("CREATE TABLE T (ID INTEGER)");
}

TEST_F(DbTest, ClientLibraryLocation) {
  // No file at the location: the system's client library.
  connectTo(path, folder.file("libfbclient.so"));

  testing::writeFile("libfbclient.so", "not a library");
  try {
    connectTo(path, folder.file("libfbclient.so"));
    FAIL() << "no error";
  } catch (const db::Error& error) {
    EXPECT_NE(std::string(error.what()).find(folder.file("libfbclient.so")), std::string::npos)
        << error.what();
  }
  // A relative location names a file in the working folder, not a library on the search path.
  EXPECT_THROW(connectTo(path, "libfbclient.so"), db::Error);
}

TEST_F(DbTest, UnreachableDatabase) {
  for (const std::string& database :
       {folder.file("missing.fdb"), std::string("127.0.0.1/1:") + path}) {
    Connection connection;
    connection.database = database;
    connection.user = "SYSDBA";
    connection.password = "lodgepine";
    try {
      connection.connect();
      FAIL() << "no error for " << database;
    } catch (const db::Error& error) {
      EXPECT_FALSE(std::string(error.what()).empty());
    }
    EXPECT_FALSE(connection.connected());
  }
}

// The shared test helpers that other tests read the catalogue with.
TEST_F(DbTest, ScriptAndColumnCatalogue) {
  testing::runScript(path,
                     "-- a comment; not a statement\n"
                     "CREATE TABLE C (\n"
                     "  ID INTEGER NOT NULL,\n"
                     "  N NUMERIC(18,3) DEFAULT 0 NOT NULL,\n"
                     "  D DECIMAL(9,2), S SMALLINT, B BIGINT, DT DATE, TM TIME, TS TIMESTAMP,\n"
                     "  DP DOUBLE PRECISION, F FLOAT,\n"
                     "  V VARCHAR(10) DEFAULT '' COLLATE UTF8,\n"
                     "  CH CHAR(1),\n"
                     "  BT BLOB SUB_TYPE 1,\n"
                     "  K COMPUTED BY (ID * 2)\n"
                     ");\r\n"
                     "\n"
                     "INSERT INTO C (ID, V) VALUES (1, 'a;');\n");
  using Info = testing::ColumnInfo;
  auto same = [](const Info& a, const Info& b) {
    return a.name == b.name && a.type == b.type && a.defaultSource == b.defaultSource &&
           a.notNull == b.notNull && a.collation == b.collation &&
           a.computedSource == b.computedSource;
  };
  const std::vector<Info> expected = {
      {"ID", "INTEGER", "", true, "", ""},
      {"N", "NUMERIC(18,3)", "DEFAULT 0", true, "", ""},
      {"D", "DECIMAL(9,2)", "", false, "", ""},
      {"S", "SMALLINT", "", false, "", ""},
      {"B", "BIGINT", "", false, "", ""},
      {"DT", "DATE", "", false, "", ""},
      {"TM", "TIME", "", false, "", ""},
      {"TS", "TIMESTAMP", "", false, "", ""},
      {"DP", "DOUBLE PRECISION", "", false, "", ""},
      {"F", "FLOAT", "", false, "", ""},
      {"V", "VARCHAR(10)", "DEFAULT ''", false, "UTF8", ""},
      {"CH", "CHAR(1)", "", false, "", ""},
      {"BT", "BLOB SUB_TYPE 1", "", false, "", ""},
      {"K", "BIGINT", "", false, "", "(ID * 2)"},
  };
  auto actual = testing::columns(path, "C");
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(same(actual[i], expected[i]))
        << actual[i].name << " " << actual[i].type << " [" << actual[i].defaultSource << "] "
        << actual[i].notNull << " [" << actual[i].collation << "] [" << actual[i].computedSource
        << "]";
  }
  EXPECT_EQ(testing::value(path, "SELECT V FROM C"), "a;");
  EXPECT_EQ(testing::value(path, "SELECT V FROM C WHERE ID = 2"), "<no row>");

  try {
    testing::runScript(path, "CREATE TABLE E (A INTEGER);\n\nINSERT INTO NOSUCH\nVALUES (1);\n");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    std::string message = error.what();
    EXPECT_NE(message.find("line 3"), std::string::npos) << message;
    EXPECT_NE(message.find("INSERT INTO NOSUCH\nVALUES (1)"), std::string::npos) << message;
    EXPECT_NE(message.find("Table unknown"), std::string::npos) << message;
  }
  EXPECT_TRUE(testing::relationExists(path, "E"));
}

TEST(DbCreate, QuotesPathAndCountsAttachmentsAndStatements) {
  TempFolder folder;
  std::string path = folder.file("it's.fdb");
  db::Stats before = db::stats();
  testing::createEmptyDatabase(path);
  auto connection = connectTo(path);
  connection->executeDirect("CREATE TABLE T (ID INTEGER)");
  EXPECT_EQ(db::stats().attachments - before.attachments, 2u);
  EXPECT_EQ(db::stats().statements - before.statements, 2u);
  EXPECT_EQ(testing::value(path, "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$DATABASE"), "UTF8");
}

TEST_F(DbTest, QueryOutlivingItsConnection) {
  auto connection = connectTo(path);
  Query query(connection.get());
  query.addSql("SELECT 1 FROM RDB$DATABASE");
  query.open();
  connection.reset();
  EXPECT_FALSE(query.active());
  EXPECT_THROW(query.open(), db::Error);
}

// A stop that arrives between the statements of one transaction takes none of them and lets
// the attachment go: another process opens the database and finds none of them.
TEST_F(DbTest, StopBetweenStatementsTakesNoneAndReleasesTheAttachment) {
  connectTo(path)->executeDirect("CREATE TABLE T1 (A INTEGER)");
  db::stats().recorder = [](const std::string&, bool) { db::requestStop(); };
  {
    auto connection = connectTo(path);
    EXPECT_THROW(
        connection->executeTogether({"INSERT INTO T1 VALUES (1)", "INSERT INTO T1 VALUES (2)"}),
        db::Interrupted);
  }
  db::stats().recorder = nullptr;
  testing::writeFile("count.sql", "SELECT 'rows:' || COUNT(*) FROM T1;\n");
  const testing::ProcessResult other =
      testing::runProcess("isql-fb", {"-q", "-user", "SYSDBA", "-i", "count.sql", path});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_NE(other.out.find("rows:0"), std::string::npos) << other.out << other.err;
}

// A path without a host is opened through the in-process engine alone, whichever way it is
// written; a path with a host never is.
TEST_F(DbTest, PathsWithoutHostAttachInProcess) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const std::string here = folder.path().substr(folder.path().find_last_of('/') + 1);
  for (const std::string& database :
       {path, name, "./" + name, folder.path() + "//" + name, "../" + here + "/" + name}) {
    SCOPED_TRACE(database);
    const db::Stats before = db::stats();
    auto connection = connectTo(database);
    EXPECT_EQ(db::stats().attachments - before.attachments, 1u);
    EXPECT_EQ(db::stats().inProcessAttachments - before.inProcessAttachments, 1u);
    Query query(connection.get());
    query.addSql(
        "SELECT COALESCE(MON$REMOTE_PROTOCOL, 'none'), TRIM(MON$USER) FROM MON$ATTACHMENTS "
        "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    query.open();
    EXPECT_EQ(query.fieldText(0), "none");
    EXPECT_EQ(query.fieldText(1), "SYSDBA");
  }
  // No server listens on port 1.
  for (const std::string& database : {"127.0.0.1/1:" + path, "localhost/1:" + path}) {
    SCOPED_TRACE(database);
    const std::uint64_t before = db::stats().inProcessAttachments;
    EXPECT_THROW(connectTo(database), db::Error);
    EXPECT_EQ(db::stats().inProcessAttachments, before);
  }
}

// Outside text shows its control characters (C0, DEL, C1), the characters that reorder or break
// a line, and every byte that is no part of a well-formed UTF-8 character as \xHH of each byte;
// every other character, letters of every script, stays. Only C0 and DEL keep a path out of a
// batch line.
TEST(EscapeControlCharacters, ShowsWhatWouldHideOrBreakAndNothingElse) {
  struct Case {
    std::string text;
    std::string shown;
    bool control;  // hasControlCharacter
  };
  const Case cases[] = {
      {std::string("kn") + '\0' + "jig", "kn\\x00jig", true},
      {"a\tb\nc\rd\x1f", "a\\x09b\\x0ac\\x0dd\\x1f", true},
      {"del\x7f", "del\\x7f", true},
      // C1 controls: U+0085 (next line), U+009B (CSI), the first and the last.
      {"kn\xc2\x85jig\xc2\x9b"
       "2J",
       "kn\\xc2\\x85jig\\xc2\\x9b2J", false},
      {"\xc2\x80-\xc2\x9f", "\\xc2\\x80-\\xc2\\x9f", false},
      // The first character past them, and Latin letters, stay.
      {"\xc2\xa0\xc2\xa9 \xc3\xa9", "\xc2\xa0\xc2\xa9 \xc3\xa9", false},
      // Bytes that begin no character: a lone continuation byte, a lead byte without its
      // continuation (at the end, and before ASCII), bytes never in UTF-8.
      {"kn\x9bjig", "kn\\x9bjig", false},
      {"knjig\xc4", "knjig\\xc4", false},
      {"\xc4"
       "a\xe2\x82",
       "\\xc4a\\xe2\\x82", false},
      {"\xfe\xff\xf8", "\\xfe\\xff\\xf8", false},
      // Overlong forms, a surrogate, and a code point past U+10FFFF are no characters.
      {"\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf", false},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", false},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", false},
      // The bidirectional marks (LRM, RLM, ALM), embeddings and overrides (the first and the
      // last), isolates (the first and the last), and the line and paragraph separators: each
      // would reorder or break the line that shows a path.
      {"a\u200eb\u200fc\u061cd", "a\\xe2\\x80\\x8eb\\xe2\\x80\\x8fc\\xd8\\x9cd", false},
      {"/firma/\u202agdb.\u202e", "/firma/\\xe2\\x80\\xaagdb.\\xe2\\x80\\xae", false},
      {"\u2066x\u2069", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9", false},
      {"red\u2028pasus\u2029", "red\\xe2\\x80\\xa8pasus\\xe2\\x80\\xa9", false},
      // Their neighbours are no such characters: the zero-width joiner U+200D, U+2027, U+202F,
      // U+2065, U+206A, and the Arabic sign U+061B before ALM.
      {"\u200d\u2027\u202f\u2065\u206a\u061b", "\u200d\u2027\u202f\u2065\u206a\u061b", false},
      // Serbian letters, Cyrillic, a four-byte character and the signs of a path stay.
      {"/podaci/čačak/ćžšđ ČĆŽŠĐ ~!\"'\\", "/podaci/čačak/ćžšđ ČĆŽŠĐ ~!\"'\\", false},
      {"/подаци/Чачак љњџ", "/подаци/Чачак љњџ", false},
      {"knjig\xf0\x9f\x93\x92.fdb", "knjig\xf0\x9f\x93\x92.fdb", false},
      // Letters of the scripts written right to left stay: they are what a name is.
      {"/podaci/شركة/חברה.fdb", "/podaci/شركة/חברה.fdb", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(db::escapeControlCharacters(c.text));
    EXPECT_EQ(db::escapeControlCharacters(c.text), c.shown);
    EXPECT_EQ(db::hasControlCharacter(c.text), c.control);
    // Shown once, it shows the same again.
    EXPECT_EQ(db::escapeControlCharacters(c.shown), c.shown);
  }
}

// The engine's message is read into a buffer of 1,024 bytes, which cuts a longer line and
// marks the cut with "...": the cut never leaves half a character.
TEST_F(DbTest, EngineMessageCutToItsBufferKeepsWholeCharacters) {
  auto connection = connectTo(path);
  connection->executeDirect("CREATE EXCEPTION GRESKA 'greška'");
  // One to four bytes before the letters move the cut across each byte of a letter.
  for (const std::string lead : {"", "a", "ab", "abc"}) {
    SCOPED_TRACE(lead.size());
    std::string text = lead;
    for (int i = 0; i < 600; ++i) text += i % 2 == 0 ? "č" : "ш";
    try {
      connection->executeDirect("EXECUTE BLOCK AS BEGIN EXCEPTION GRESKA '" + text + "'; END");
      ADD_FAILURE() << "no error";
    } catch (const db::Error& error) {
      // The line of the message's text: cut, its letters whole, and nothing escaped.
      const std::string what = error.what();
      const std::size_t start = what.find("\n" + lead + "čш");
      ASSERT_NE(start, std::string::npos) << db::escapeControlCharacters(what);
      const std::string line = what.substr(start + 1, what.find('\n', start + 1) - start - 1);
      EXPECT_GE(line.size(), 1000u);
      EXPECT_TRUE(line.ends_with("...")) << db::escapeControlCharacters(line);
      EXPECT_EQ(line.find("\\x"), std::string::npos) << line.substr(line.size() - 12);
      EXPECT_EQ(db::escapeControlCharacters(line), line);
    }
  }
}

// The client library would take a path only up to its first NUL, and open that file instead.
TEST_F(DbTest, PathWithANulIsRefusedWithThePathShown) {
  const std::uint64_t before = db::stats().attachments;
  Connection connection;
  connection.database = path + std::string(1, '\0') + ".old";
  connection.user = "SYSDBA";
  connection.password = "lodgepine";
  try {
    connection.connect();
    ADD_FAILURE() << "connected";
  } catch (const db::Error& error) {
    EXPECT_NE(std::string(error.what()).find(path + "\\x00.old"), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(connection.connected());
  EXPECT_EQ(db::stats().attachments, before);
}

// What cannot be opened is reported word for word as the client library's default provider
// chain reports it; a path with a host still goes to the network.
TEST_F(DbTest, AttachFailuresKeepTheirMessages) {
  constexpr long kIoError = 335544344, kOpenError = 335544734, kReadError = 335544736,
                 kNotDatabase = 335544323, kNetworkError = 335544721;
  testing::writeFile("text.fdb", std::string(16384, 'x'));
  const std::string missing = folder.file("missing.fdb");
  const std::string noFile = "\nError while trying to open file\nNo such file or directory";
  struct Case {
    std::string database;
    std::string message;  // the whole message; for a host, how it begins
    long code;
  };
  const std::vector<Case> cases = {
      {missing, "I/O error during \"open\" operation for file \"" + missing + "\"" + noFile,
       kOpenError},
      {"missing.fdb", "I/O error during \"open\" operation for file \"missing.fdb\"" + noFile,
       kOpenError},
      // The path's control characters show escaped; the library's line breaks stay.
      {folder.file("kn\x01ji\ng.fdb"),
       "I/O error during \"open\" operation for file \"" + folder.file("kn\\x01ji\\x0ag.fdb") +
           "\"" + noFile,
       kOpenError},
      {folder.path(),
       "I/O error during \"read\" operation for file \"" + folder.path() +
           "\"\nError while trying to read from file\nIs a directory",
       kReadError},
      {"text.fdb", "file " + folder.file("text.fdb") + " is not a valid database", kNotDatabase},
      {"127.0.0.1/1:" + path, "Unable to complete network request to host \"127.0.0.1\".",
       kNetworkError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    Connection connection;
    connection.database = c.database;
    connection.user = "SYSDBA";
    connection.password = "lodgepine";
    try {
      connection.connect();
      ADD_FAILURE() << "no error";
    } catch (const db::Error& error) {
      const std::string message = error.what();
      if (c.code == kNetworkError) {
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_NE(message.find("\nBaza: " + c.database), std::string::npos) << message;
      } else {
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(error.codes().size(), c.code == kNotDatabase ? 1u : 2u);
        EXPECT_EQ(error.codes().front(), c.code == kNotDatabase ? kNotDatabase : kIoError);
      }
      EXPECT_TRUE(error.hasCode(c.code));
    }
    EXPECT_FALSE(connection.connected());
  }
}

}  // namespace
}  // namespace velmor
