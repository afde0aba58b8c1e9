/*
 * Provides the rows and step functions of a schema upgrade on a Firebird database: columns to add,
 * computed columns of NKALKULA to redefine, account rows to ensure, and indexes to rebuild. Each
 * table is a function-local static built once and returned by reference, except
 * computedRedefinitions, which joins its statements anew on every call. The step functions pass
 * each row to a Steps call (addfieldsilent, addfields or sqlexes), first reading current values
 * through env::getvalue where a step checks the database. addColumns and addLateColumn split the
 * column table between them, so a full upgrade needs both.
 */
#include "schema/sequence_data.h"

#include "env/support.h"

namespace velmor::sequence {

namespace {

using Op = ColumnAddition::Op;

// Line breaks inside the program's own statement texts.
constexpr const char* kLineBreak = "\n\r";

// Each inner vector is one ALTER statement split into fragments. computedRedefinitions joins the
// fragments of an entry with kLineBreak, so the blanks at the ends of fragments stay in the text,
// and a fragment must not be split inside a word or a number.
const std::vector<std::vector<std::string>>& redefinitionLines() {
  static const std::vector<std::vector<std::string>> lines{
      // PRVRED
      {"ALTER TABLE NKALKULA alter column PRVRED COMPUTED BY (case  ",
       "when (tip = 'P') then   (CAST(ROUND(((kolicina*cena)-irabatf),4 ) AS decimal(15,4))) ",
       "when (tip = 'I') then   (CAST(ROUND((kolicina*cena),4 ) AS decimal(15,4)))           ",
       "else                      (CAST(ROUND(((kolicina*(cena))-irabatf),4 ) AS decimal(15,4)))",
       "end );                                                                                "},
      // POREZ
      {"ALTER TABLE NKALKULA ALTER COLUMN POREZ COMPUTED BY ",
       "(case    when (tip = 'P') then 0   ", "         when (tip = 'V') and (vc='VP') then 0   ",
       "         when (tip = 'X') and (vc='VP') then 0   ",
       "         when (tip = 'X') and (vc='MP') then (CAST(ROUND( "
       "((((kolicina*cena)-irabatf)*pstopa)/100)  ,4 ) AS decimal(15,4)))",
       "         when (tip = 'K') and (vrdok='55') and ((cenap-cenan)<>0)   ",
       "                                            then (CAST(ROUND(((kolicina*(cenap-cenan)) / "
       "(1+(pstopa/100))) * (pstopa/100),4 ) AS decimal(15,4)))  ",
       "                                            else (CAST(ROUND( "
       "((((kolicina*cena)-irabatf)*pstopa)/100)  ,4 ) AS decimal(15,4)))  ",
       " end ); "},
      // PRVREDP
      {"ALTER TABLE NKALKULA ALTER COLUMN PRVREDP COMPUTED BY ",
       "(case when ((tip = 'P') OR (tip = 'V')) then (CAST(ROUND( (kolicina*(cena))  ,4 ) AS "
       "decimal(15,4)))",
       " when ((tip = 'X') and (vc='VP'))  then "
       "(CAST(ROUND(((kolicina*(cena))-irabatf)+((((kolicina*(cena))-irabatf)*pstopa)/100)  ,4 ) "
       "AS decimal(15,4)))",
       " when ((tip = 'X') and (vc='MP'))  then "
       "(CAST(ROUND(((kolicina*(cena))-irabatf)+((((kolicina*(cena))-irabatf)*pstopa)/100)  ,4 ) "
       "AS decimal(15,4)))",
       " when ((tip = 'F') OR (tip = 'O')) then "
       "(CAST(ROUND(((kolicina*(cena))-irabatf)+((((kolicina*(cena))-irabatf)*pstopa)/100)  ,4 ) "
       "AS decimal(15,4)))",
       " when ((tip = 'W') ) then "
       "(CAST(ROUND(((kolicina*(cena))-irabatf)+((((kolicina*(cena))-irabatf)*pstopa)/100)  ,4 ) "
       "AS decimal(15,4)))",
       " else (CAST(ROUND(((kolicina*(cena))-irabatf)+((((kolicina*(cena))-irabatf)*pstopa)/100)  "
       ",4 ) AS decimal(15,4))) end );  "},
      // RAZLIKA
      {"ALTER TABLE NKALKULA ALTER COLUMN RAZLIKA COMPUTED BY (cast(round(prvred-iznos,3) as "
       "decimal(15,4)));"},
  };
  return lines;
}

// Dispatches one column row to the Steps call its op names. Op::Silent goes to addfieldsilent, and
// any other op goes to addfields; the table uses Op::Logged as the only other op. Both calls
// receive the five text fields unchanged.
void add(Steps& steps, const ColumnAddition& row) {
  if (row.op == Op::Silent) {
    steps.addfieldsilent(row.table, row.column, row.type, row.defaultValue, row.constraint);
  } else {
    steps.addfields(row.table, row.column, row.type, row.defaultValue, row.constraint);
  }
}

}  // namespace

const std::vector<ColumnAddition>& columnAdditionRows() {
  // Row 122 must stay last, because addColumns stops before it and addLateColumn applies only the
  // back row. It names NKALK.KURS again, as NUMERIC(18,5) with default 1, where row 74 added it as
  // NUMERIC(18,3) with default 0.
  static const std::vector<ColumnAddition> rows{
      {Op::Silent, "USERS", "moze_blagajna", "INTEGER", "1", "NOT NULL"},                      // 1
      {Op::Silent, "USERS", "moze_trrac", "INTEGER", "1", "NOT NULL"},                         // 2
      {Op::Silent, "USERS", "moze_kpir", "INTEGER", "1", "NOT NULL"},                          // 3
      {Op::Silent, "USERS", "moze_stanjekupaca", "INTEGER", "1", "NOT NULL"},                  // 4
      {Op::Silent, "USERS", "moze_glavnaknjiga", "INTEGER", "1", "NOT NULL"},                  // 5
      {Op::Silent, "USERS", "moze_zalihe", "INTEGER", "1", "NOT NULL"},                        // 6
      {Op::Silent, "USERS", "moze_kepu", "INTEGER", "1", "NOT NULL"},                          // 7
      {Op::Silent, "USERS", "moze_kalo", "INTEGER", "1", "NOT NULL"},                          // 8
      {Op::Silent, "USERS", "moze_blok", "INTEGER", "1", "NOT NULL"},                          // 9
      {Op::Silent, "USERS", "moze_fnaloga", "INTEGER", "1", "NOT NULL"},                       // 10
      {Op::Silent, "USERS", "moze_presek", "INTEGER", "0", "NOT NULL"},                        // 11
      {Op::Silent, "USERS", "moze_vrstapodataka", "INTEGER", "1", "NOT NULL"},                 // 12
      {Op::Silent, "USERS", "moze_menjacnica", "INTEGER", "1", "NOT NULL"},                    // 13
      {Op::Silent, "USERS", "moze_otkup", "INTEGER", "1", "NOT NULL"},                         // 14
      {Op::Silent, "USERS", "moze_podesavanja", "INTEGER", "1", "NOT NULL"},                   // 15
      {Op::Silent, "USERS", "moze_normativ", "INTEGER", "1", "NOT NULL"},                      // 16
      {Op::Silent, "USERS", "keystick", "varchar(30)", "0", "NOT NULL"},                       // 17
      {Op::Silent, "USERS", "keydrive", "varchar(30)", "0", "NOT NULL"},                       // 18
      {Op::Logged, "OBJEKAT", "K_PROIZVOD", "varchar(7)", "'9600'", "NOT NULL COLLATE UTF8"},  // 19
      {Op::Logged, "OBJEKAT", "K_PRIHODUSL", "Varchar(7)", "'6125'", "NOT NULL"},              // 20
      {Op::Logged, "OBJEKAT", "K_AKCIZA", "Varchar(7)", "'5791'", "NOT NULL"},                 // 21
      {Op::Logged, "OBJEKAT", "K_REPREZENTACIJA", "Varchar(7)", "'5510'", "NOT NULL"},         // 22
      {Op::Logged, "OBJEKAT", "K_TROSAKPRO", "Varchar(7)", "'9500'", "NOT NULL"},              // 23
      {Op::Logged, "OBJEKAT", "K_DOBK", "Varchar(7)", "'43501'", "NOT NULL"},                  // 24
      {Op::Logged, "OBJEKAT", "K_DOBG", "Varchar(7)", "'43500'", "NOT NULL"},                  // 25
      {Op::Logged, "OBJEKAT", "K_DOBA", "Varchar(7)", "'1500'", "NOT NULL"},                   // 26
      {Op::Logged, "OBJEKAT", "OPIS", "Varchar(70)", "'.'", "NOT NULL"},                       // 27
      {Op::Logged, "OBJEKAT", "fak00", "Varchar(30)", "'*'", "NOT NULL"},                      // 28
      {Op::Logged, "OBJEKAT", "fak01", "Varchar(30)", "'*'", "NOT NULL"},                      // 29
      {Op::Logged, "OBJEKAT", "fak02", "Varchar(30)", "'*'", "NOT NULL"},                      // 30
      {Op::Logged, "OBJEKAT", "fak03", "Varchar(30)", "'*'", "NOT NULL"},                      // 31
      {Op::Logged, "OBJEKAT", "fak04", "Varchar(30)", "'*'", "NOT NULL"},                      // 32
      {Op::Logged, "OBJEKAT", "fak05", "Varchar(30)", "'*'", "NOT NULL"},                      // 33
      {Op::Logged, "OBJEKAT", "fak06", "Varchar(30)", "'*'", "NOT NULL"},                      // 34
      {Op::Logged, "OBJEKAT", "fak07", "Varchar(30)", "'*'", "NOT NULL"},                      // 35
      {Op::Logged, "OBJEKAT", "fak08", "Varchar(30)", "'*'", "NOT NULL"},                      // 36
      {Op::Logged, "OBJEKAT", "fak09", "Varchar(30)", "'*'", "NOT NULL"},                      // 37
      {Op::Logged, "OBJEKAT", "fak15", "Varchar(30)", "'*'", "NOT NULL"},                      // 38
      {Op::Silent, "FNALOGA", "PRENOS", "INTEGER", "0", "NOT NULL"},                           // 39
      {Op::Silent, "NKALK", "PRENOS", "INTEGER", "0", "NOT NULL"},                             // 40
      {Op::Silent, "NKALK", "OPIS", "varchar(1024)", "'.'", "NOT NULL COLLATE UTF8"},          // 41
      {Op::Silent, "NKALKULA", "PRENOS", "INTEGER", "0", "NOT NULL"},                          // 42
      {Op::Silent, "NFSD14", "PRENOS", "INTEGER", "0", "NOT NULL"},                            // 43
      {Op::Silent, "NFSD14", "EMAIL", "varchar(50)", "'.'", "NOT NULL COLLATE UTF8"},          // 44
      {Op::Silent, "NFSD14", "NAPOMENA", "varchar(80)", "'.'", "NOT NULL COLLATE UTF8"},       // 45
      {Op::Silent, "NFSD14", "NAPOMENA2", "varchar(80)", "'.'", "NOT NULL COLLATE UTF8"},      // 46
      {Op::Silent, "NFSD14", "NAZK", "varchar(100)", "'Novi komintent'",
       "NOT NULL COLLATE UTF8"},                                                             // 47
      {Op::Silent, "NFSD14", "ADRK", "varchar(80)", "'Adresa'", "NOT NULL COLLATE UTF8"},    // 48
      {Op::Silent, "NFSD14", "PDV", "varchar(1)", "'D'", "NOT NULL COLLATE UTF8"},           // 49
      {Op::Silent, "NMDA", "OBJA", "VARCHAR(10)", "''", "NOT NULL COLLATE UTF8"},            // 50
      {Op::Silent, "NMDA", "SIFKALO", "VARCHAR(10)", "'0'", "NOT NULL COLLATE UTF8"},        // 51
      {Op::Silent, "NMDA", "PRENOS", "INTEGER", "0", "NOT NULL"},                            // 52
      {Op::Silent, "TRRAC", "PRENOS", "INTEGER", "0", "NOT NULL"},                           // 53
      {Op::Silent, "FNALOGA", "LOCK", "INTEGER", "0", "NOT NULL"},                           // 54
      {Op::Silent, "FNALOGA", "INVBR", "VARCHAR(10)", "'0'", "NOT NULL COLLATE UTF8"},       // 55
      {Op::Silent, "NKALK", "lock", "INTEGER", "0", "NOT NULL"},                             // 56
      {Op::Silent, "NKALK", "PPDV5", "NUMERIC(18,3)", "0", "NOT NULL"},                      // 57
      {Op::Silent, "NKALK", "TR1", "NUMERIC(18,3)", "0", "NOT NULL"},                        // 58
      {Op::Silent, "NKALK", "TR2", "NUMERIC(18,3)", "0", "NOT NULL"},                        // 59
      {Op::Silent, "NKALK", "TR3", "NUMERIC(18,3)", "0", "NOT NULL"},                        // 60
      {Op::Silent, "NKALK", "TR4", "NUMERIC(18,3)", "0", "NOT NULL"},                        // 61
      {Op::Silent, "NKALK", "VTR1", "DATE", "'2000-01-01'", "NOT NULL"},                     // 62
      {Op::Silent, "NKALK", "VTR2", "DATE", "'2000-01-01'", "NOT NULL"},                     // 63
      {Op::Silent, "NKALK", "VTR3", "DATE", "'2000-01-01'", "NOT NULL"},                     // 64
      {Op::Silent, "NKALK", "VTR4", "DATE", "'2000-01-01'", "NOT NULL"},                     // 65
      {Op::Silent, "NKALK", "KTR1", "VARCHAR(10)", "''", "NOT NULL COLLATE UTF8"},           // 66
      {Op::Silent, "NKALK", "KTR2", "VARCHAR(10)", "''", "NOT NULL COLLATE UTF8"},           // 67
      {Op::Silent, "NKALK", "KTR3", "VARCHAR(10)", "''", "NOT NULL COLLATE UTF8"},           // 68
      {Op::Silent, "NKALK", "KTR4", "VARCHAR(10)", "''", "NOT NULL COLLATE UTF8"},           // 69
      {Op::Silent, "NKALKULA", "lock", "INTEGER", "0", "NOT NULL"},                          // 70
      {Op::Silent, "NKALK", "STAMPAN", "INTEGER", "0", "NOT NULL"},                          // 71
      {Op::Silent, "NKALK", "FISKALNI", "INTEGER", "0", "NOT NULL"},                         // 72
      {Op::Silent, "NKALK", "CEK", "NUMERIC(18,3)", "0", "NOT NULL"},                        // 73
      {Op::Silent, "NKALK", "KURS", "NUMERIC(18,3)", "0", "NOT NULL"},                       // 74
      {Op::Silent, "NKALK", "EUR", "VARCHAR(10)", "''", "NOT NULL COLLATE UTF8"},            // 75
      {Op::Silent, "NKALK", "BRISP", "VARCHAR(15)", "''", "NOT NULL COLLATE UTF8"},          // 76
      {Op::Silent, "NKALK", "BRFAK", "VARCHAR(15)", "''", "NOT NULL COLLATE UTF8"},          // 77
      {Op::Silent, "NKALKULA", "KURS", "NUMERIC(18,3)", "0", "NOT NULL"},                    // 78
      {Op::Silent, "NKALKULA", "CENAD", "NUMERIC(18,3)", "0", "NOT NULL"},                   // 79
      {Op::Silent, "NKALKULA", "EUR", "VARCHAR(10)", "''", "NOT NULL COLLATE UTF8"},         // 80
      {Op::Silent, "NKALK", "KARTICA", "NUMERIC(18,3)", "0", "NOT NULL"},                    // 81
      {Op::Silent, "NKALK", "KES", "NUMERIC(18,3)", "0", "NOT NULL"},                        // 82
      {Op::Silent, "FIRMA", "bu11", "NUMERIC(18,3)", "0", "NOT NULL"},                       // 83
      {Op::Silent, "FIRMA", "bu12", "NUMERIC(18,3)", "0", "NOT NULL"},                       // 84
      {Op::Silent, "FIRMA", "bu13", "NUMERIC(18,3)", "0", "NOT NULL"},                       // 85
      {Op::Silent, "FIRMA", "bu14", "NUMERIC(18,3)", "0", "NOT NULL"},                       // 86
      {Op::Silent, "FIRMA", "bu15", "NUMERIC(18,3)", "0", "NOT NULL"},                       // 87
      {Op::Silent, "FIRMA", "bu16", "NUMERIC(18,3)", "0", "NOT NULL"},                       // 88
      {Op::Silent, "FIRMA", "bu17", "NUMERIC(18,3)", "0", "NOT NULL"},                       // 89
      {Op::Silent, "FIRMA", "bu18", "NUMERIC(18,3)", "0", "NOT NULL"},                       // 90
      {Op::Silent, "FIRMA", "bu19", "NUMERIC(18,3)", "0", "NOT NULL"},                       // 91
      {Op::Silent, "FIRMA", "bu110", "NUMERIC(18,3)", "0", "NOT NULL"},                      // 92
      {Op::Silent, "FIRMA", "ID", "INTEGER", "0", "NOT NULL"},                               // 93
      {Op::Silent, "FIRMA", "DB_PRETHODNA", "VARCHAR(100)", "''", "NOT NULL COLLATE UTF8"},  // 94
      {Op::Silent, "KPLAN", "INVBR", "INTEGER", "0", "NOT NULL"},                            // 95
      {Op::Silent, "NFSD14", "INO", "char(1)", "'0'", "NOT NULL COLLATE UTF8"},              // 96
      {Op::Silent, "NKALKULA", "JOB", "NUMERIC(18,0)", "0", "NOT NULL"},                     // 97
      {Op::Silent, "NKALK", "JOB", "NUMERIC(18,0)", "0", "NOT NULL"},                        // 98
      {Op::Silent, "FNALOGA", "JOB", "NUMERIC(18,0)", "0", "NOT NULL"},                      // 99
      {Op::Silent, "TRRAC", "JOB", "NUMERIC(18,0)", "0", "NOT NULL"},                        // 100
      {Op::Silent, "OBJEKAT", "BEZFN", "varchar(1)", "'0'", "NOT NULL COLLATE UTF8"},        // 101
      {Op::Silent, "OBJEKAT", "PSCEN", "varchar(1)", "'0'", "NOT NULL COLLATE UTF8"},        // 102
      {Op::Silent, "OBJEKAT", "POLJ", "varchar(7)", "'4370'", "NOT NULL COLLATE UTF8"},      // 103
      {Op::Silent, "OBJEKAT", "K_SAKUPLJAC", "varchar(7)", "'4352'",
       "NOT NULL COLLATE UTF8"},                                                              // 104
      {Op::Silent, "OBJEKAT", "K_PDVPOLJ", "varchar(7)", "'2781'", "NOT NULL COLLATE UTF8"},  // 105
      {Op::Silent, "OBJEKAT", "K_PRIHODPRO", "varchar(7)", "'6141'",
       "NOT NULL COLLATE UTF8"},                                                              // 106
      {Op::Silent, "OBJEKAT", "K_CEK", "varchar(7)", "'2400'", "NOT NULL COLLATE UTF8"},      // 107
      {Op::Silent, "OBJEKAT", "K_KARTICA", "varchar(7)", "'2405'", "NOT NULL COLLATE UTF8"},  // 108
      {Op::Silent, "OBJEKAT", "K_VIRMAN", "varchar(7)", "'2401'", "NOT NULL COLLATE UTF8"},   // 109
      {Op::Silent, "OBJEKAT", "K_BLAGAJNA", "varchar(7)", "'2430'",
       "NOT NULL COLLATE UTF8"},                                                          // 110
      {Op::Silent, "OBJEKAT", "K_PPO", "varchar(7)", "'4896'", "NOT NULL COLLATE UTF8"},  // 111
      {Op::Silent, "NFSD14", "MB", "varchar(20)", "''", "NOT NULL COLLATE UTF8"},         // 112
      {Op::Silent, "NFSD14", "JBKJS", "varchar(10)", "''", "NOT NULL COLLATE UTF8"},      // 113
      {Op::Silent, "ISPORUKA", "GLN", "varchar(13)", "''", "NOT NULL COLLATE UTF8"},      // 114
      {Op::Silent, "NFSD14", "INO", "char(1)", "'0'", "NOT NULL COLLATE UTF8"},           // 115
      {Op::Silent, "OBJEKAT", "K_PROIZVOD", "varchar(7)", "'9600'",
       "NOT NULL COLLATE UTF8"},  // 116
      {Op::Silent, "OBJEKAT", "K_PRIHODPROINO", "varchar(7)", "'6150'",
       "NOT NULL COLLATE UTF8"},  // 117
      {Op::Silent, "OBJEKAT", "K_PRIHODROBINO", "varchar(7)", "'6050'",
       "NOT NULL COLLATE UTF8"},  // 118
      {Op::Silent, "OBJEKAT", "K_PRIHODUSLINO", "varchar(7)", "'6151'",
       "NOT NULL COLLATE UTF8"},                                              // 119
      {Op::Silent, "KNJIGAIR", "OSNA20", "numeric(18,2)", "0", "NOT NULL "},  // 120
      {Op::Silent, "KNJIGAIR", "OSNA10", "numeric(18,2)", "0", "NOT NULL "},  // 121
      {Op::Silent, "NKALK", "KURS", "NUMERIC(18,5)", "1", "NOT NULL"},        // 122
  };
  return rows;
}

// Builds one statement per redefinitionLines entry by appending kLineBreak and each later fragment
// to the first. A one-fragment entry such as RAZLIKA comes out unchanged, while PRVRED, with five
// fragments, gets four breaks. The vector is built anew on each call and returned by value.
std::vector<std::string> computedRedefinitions() {
  std::vector<std::string> statements;
  for (const auto& lines : redefinitionLines()) {
    // front() requires each entry to have at least one fragment.
    std::string statement = lines.front();
    // Starts at 1 because the first fragment is already in statement, so no break follows the last
    // fragment.
    for (std::size_t i = 1; i < lines.size(); ++i) statement += kLineBreak + lines[i];
    statements.push_back(statement);
  }
  return statements;
}

// Lists the account rows that must exist in KPLAN. Each row gives the table and field read back,
// the WHERE condition, the expected account and the INSERT that creates it. The accounts 5510,
// 5791 and 9500 are the defaults that rows 22, 21 and 23 of columnAdditionRows give to OBJEKAT's
// K_REPREZENTACIJA, K_AKCIZA and K_TROSAKPRO. ensureAccounts treats the last row specially, so the
// order of these rows matters.
const std::vector<AccountRow>& accountRows() {
  static const std::vector<AccountRow> rows{
      {"KPLAN", "KONTO", "KONTO='5510'", "5510",
       "INSERT INTO KPLAN (KONTO,NAZKON) VALUES ('5510','TROSKOVI REPREZENTACIJE')"},
      {"KPLAN", "KONTO", "KONTO='5791'", "5791",
       "INSERT INTO KPLAN (KONTO,NAZKON) VALUES ('5791','TROSKOVI AKCIZA ')"},
      {"KPLAN", "KONTO", "KONTO='9500'", "9500",
       "INSERT INTO KPLAN (KONTO,NAZKON) VALUES ('9500','NOSIOCI TROSKOVA PROIZVODNJE')"},
  };
  return rows;
}

// Lists the indexes that rebuildIndexes rebuilds, each with its name, a condition matching it in
// Firebird's system tables, and its DROP and CREATE statements. RDB$INDEX_NAME is a blank-padded
// CHAR column there, so the condition trims it before comparing. The name, condition and both
// statements of a row must all refer to the same index.
const std::vector<IndexRow>& indexRows() {
  static const std::vector<IndexRow> rows{
      {"PROMET_SIFART", "TRIM(RDB$INDEX_NAME)='PROMET_SIFART'", "DROP INDEX PROMET_SIFART ;",
       "CREATE INDEX PROMET_SIFART ON PROMET (SIFART);"},
      {"PROMET_RACUN", "TRIM(RDB$INDEX_NAME)='PROMET_RACUN'", "DROP INDEX PROMET_RACUN  ;",
       "CREATE INDEX PROMET_RACUN ON PROMET (RACUN);"},
      {"PROMET_SIFKON", "TRIM(RDB$INDEX_NAME)='PROMET_SIFKON'", "DROP INDEX PROMET_SIFKON ;",
       "CREATE INDEX PROMET_SIFKON ON PROMET (SIFKON);"},
      {"PROMET_SIFSTO", "TRIM(RDB$INDEX_NAME)='PROMET_SIFSTO'", "DROP INDEX PROMET_SIFSTO ;",
       "CREATE INDEX PROMET_SIFSTO ON PROMET (SIFSTO);"},
      {"NMDA_SIFART", "TRIM(RDB$INDEX_NAME)='NMDA_SIFART'", "DROP INDEX NMDA_SIFART ;",
       "CREATE INDEX NMDA_SIFART ON NMDA (SIFART);"},
      {"NKALKULA_SIFART", "TRIM(RDB$INDEX_NAME)='NKALKULA_SIFART'", "DROP INDEX NKALKULA_SIFART ;",
       "CREATE INDEX NKALKULA_SIFART ON NKALKULA (SIFART);"},
      {"NKALKULA_BRDOK", "TRIM(RDB$INDEX_NAME)='NKALKULA_BRDOK'", "DROP INDEX NKALKULA_BRDOK ;",
       "CREATE INDEX NKALKULA_BRDOK ON NKALKULA (BRDOK);"},
      {"NKALK_BRDOK", "TRIM(RDB$INDEX_NAME)='NKALK_BRDOK'", "DROP INDEX NKALK_BRDOK ;",
       "CREATE INDEX NKALK_BRDOK ON NKALK (BRDOK);"},
      {"NKALKULA_OBJ", "TRIM(RDB$INDEX_NAME)='NKALKULA_OBJ'", "DROP INDEX NKALKULA_OBJ ;",
       "CREATE INDEX NKALKULA_OBJ ON NKALKULA (OBJ);"},
      {"NKALK_OBJ", "TRIM(RDB$INDEX_NAME)='NKALK_OBJ'", "DROP INDEX NKALK_OBJ ;",
       "CREATE INDEX NKALK_OBJ ON NKALK (OBJ);"},
  };
  return rows;
}

// Applies every column row except the last, which addLateColumn applies. The loop's end test needs
// the table to hold at least one row. With the 122 rows above, this calls add for rows 1 to 121 in
// order.
void addColumns(Steps& steps) {
  const auto& rows = columnAdditionRows();
  for (auto row = rows.begin(); row + 1 != rows.end(); ++row) add(steps, *row);
}

// Executes the four NKALKULA redefinitions through sqlexes in table order, so RAZLIKA is redefined
// after PRVRED.
void redefineComputed(Steps& steps) {
  for (const auto& statement : computedRedefinitions()) steps.sqlexes(statement);
}

// Applies only the final column row, the NUMERIC(18,5) NKALK.KURS. Together with addColumns this
// covers the whole table exactly once.
void addLateColumn(Steps& steps) { add(steps, columnAdditionRows().back()); }

// Inserts each missing KPLAN account, then checks the last account again and shows NEDOSTAJE 9500
// if that account still cannot be read back. The message text is fixed to 9500 while the recheck
// follows accountRows().back(), so the two agree only while 9500 stays the last row.
void ensureAccounts(Steps& steps) {
  // A CHAR column reads back blank-padded; an account number never ends in a blank.
  const auto present = [](const AccountRow& row) {
    std::string value = env::getvalue(row.table, row.field, row.condition);
    // Strips trailing blanks only, so '5510  ' becomes 5510 and matches row.account. For an
    // all-blank value, find_last_not_of returns npos, npos + 1 wraps to 0, and erase(0) empties
    // the string.
    value.erase(value.find_last_not_of(' ') + 1);
    return value == row.account;
  };
  // An account is inserted only when the value read back differs from the expected one. An account
  // already present is left alone, and a rerun issues no INSERT for it.
  for (const AccountRow& row : accountRows()) {
    if (!present(row)) steps.sqlexes(row.insert);
  }
  // This second read comes after the inserts above, so the message appears only when the 9500
  // INSERT did not make the account readable.
  if (!present(accountRows().back())) steps.window().messageBox("NEDOSTAJE 9500");
}

// Drops every listed index that the system-table lookup finds, then creates every listed index.
// All drops run before any create, and the create pass has no condition, so each index ends up
// rebuilt whether or not it existed before.
void rebuildIndexes(Steps& steps) {
  for (const IndexRow& row : indexRows()) {
    // The lookup reads RDB$INDEX_NAME from RDB$INDEX_SEGMENTS under the row's condition. Any
    // result other than the string -1 counts as found and triggers the DROP.
    if (env::getvalue("RDB$INDEX_SEGMENTS", "RDB$INDEX_NAME", row.condition) != "-1") {
      steps.sqlexes(row.drop);
    }
  }
  // CREATE runs for every row, including the ones the first pass did not find.
  for (const IndexRow& row : indexRows()) steps.sqlexes(row.create);
}

}  // namespace velmor::sequence
