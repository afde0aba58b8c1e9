// The rows of the column-upgrade list and of the point-of-sale column list.
#include "schema/lists_data.h"

namespace velmor::lists {

namespace {

// Multi-line statement texts: lines joined by LF CR, nothing after the last one.
std::string joinLfCr(const std::vector<std::string>& lines) {
  // Starts empty, so an empty list gives an empty string and a one-line list gives that line
  // unchanged. The lines are copied as they are: their trailing padding stays, and nothing is
  // trimmed or added at either end.
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The separator goes in front of every line except the first, so nothing follows the last
    // line. For example, {"x", "y"} gives "x", LF, CR, "y", four characters in all. The order is
    // LF then CR, which is the reverse of the CR LF used by the signature texts below.
    if (i > 0) text += "\n\r";
    text += lines[i];
  }
  return text;
}

// A signature line of the printed documents: a rule, CR LF, the role under it.
std::string signature(const std::string& role) {
  // Builds a text that is already an SQL literal, with its apostrophes in place. The role is not
  // passed through any apostrophe doubling, so it must contain no apostrophe. For "(sastavio)" the
  // result is 1 + 31 underscores + CR LF + 9 spaces + 10 + 1 = 54 characters. The longest role
  // here, "(odgovorno lice)", gives 60, well inside the varchar(255) columns that take these
  // texts.
  return "'" + std::string(31, '_') + "\r\n" + std::string(9, ' ') + role + "'";
}

// These constants are built during static initialization. The rows of upgradeAdditions copy them
// when that function is first called, so the first call must come after this file's constants
// exist. A call made from another file's static initializer could find them not yet built.
const std::string kTextA = signature("(sastavio)");
const std::string kTextB = signature("(kontrolisao)");
const std::string kTextC = signature("(odgovorno lice)");
// Uses the same CR LF and nine-space indent as the signatures. Its only apostrophes are the two
// that enclose it, so it is a complete literal for the Dfootdno default.
const std::string kTextD =
    "'NAPOMENA : Izvozna faktura \r\n" + std::string(9, ' ') + "(Poreklo robe Republika Srbija).'";

}  // namespace

// Holds procedure names that databaseupgrade passes one by one to create. The vector order is the
// order in which the tables are created. All three run before the probe that drops NFSD14's DAT11
// column when fieldexists reports it. The function-local static is built once, on the first call,
// and every call returns that same vector by reference.
const std::vector<std::string>& creatorsBeforeProbe() {
  static const std::vector<std::string> names = {"crtblagajna", "crtknjigairt", "crtknjigaprt"};
  return names;
}

// Holds procedure names that are created after the DAT11 probe and drop. They run before any
// column addition of upgradeAdditions, so tables made here, such as PROMETR, can already receive
// the additions walked after them.
const std::vector<std::string>& creatorsAfterProbe() {
  static const std::vector<std::string> names = {"crtrnalog", "crtmdu",     "crtarena",    "crtpk1",
                                                 "crtpazar",  "crtprometr", "crtprometlog"};
  return names;
}

// Each row lists addfields' arguments in their call order: table, column, type, default,
// constraint. Each default is the text the statement writes, so text defaults carry their own
// apostrophes and numeric ones have none. addRow passes every row here unchanged, since
// masterPasswordDefault stays false throughout. Constraint texts keep their own leading or
// trailing spaces as written. The footer rows take the prebuilt literals kTextA to kTextD.
const std::vector<Addition>& upgradeAdditions() {
  // clang-format off
  static const std::vector<Addition> rows = {
      {"TRRAC", "izmena", "INTEGER", "0", "NOT NULL"},
      {"TRRAC", "BN", "varchar(10)", "'.'", "NOT NULL COLLATE UTF8"},
      {"TRRAC", "INVBR", "varchar(10)", "''", "NOT NULL COLLATE UTF8"},
      {"USERS", "MASTERPWD", "VARCHAR(50)", "''", " NOT NULL COLLATE UTF8"},
      {"NMDA", "tezina", "numeric(18,3)", "0", "NOT NULL"},
      {"NMDA", "akciza", "numeric(18,2)", "0", "NOT NULL"},
      {"NMDA", "bruto", "numeric(18,3)", "0", "NOT NULL"},
      {"NMDA", "komada", "numeric(18,3)", "0", "NOT NULL"},
      {"NMDA", "usluga", "INTEGER", "0", "NOT NULL"},
      {"FIRMA", "FNALOGALIMIT", "INTEGER", "300", "NOT NULL"},
      {"FIRMA", "VER", "INTEGER", "32", "NOT NULL"},
      {"FIRMA", "VER2", "INTEGER", "0", "NOT NULL"},
      {"FIRMA", "OPIS", "varchar(80)", "'.'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "MESTOOT", "varchar(80)", "'Vudedazi'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "TR3", "varchar(70)", "'t.r.'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "DTR", "varchar(70)", "'DEVIZNI RAČUN'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "DTR1", "varchar(70)", "'.'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "DTR2", "varchar(70)", "'.'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "IBAN", "varchar(70)", "'IBAN'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "MESTOOT", "varchar(50)", "'Vudedazi'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "ROKPLOT", "varchar(50)", "'60 dana.'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "BRCROT", "varchar(50)", "'br.c.r.obj '", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "OPISOT", "varchar(70)", "'.'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "OTKUP", "varchar(10)", "'0'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "MENJACNICA", "varchar(10)", "'0'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "RESTORAN", "varchar(10)", "'0'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "PROIZVODNJA", "varchar(10)", "'0'", "NOT NULL COLLATE UTF8"},
      {"NKALKULA", "drazlika", "numeric(18,3)", "0", "NOT NULL"},
      {"NKALKULA", "akciza", "numeric(18,2)", "0", "NOT NULL"},
      {"KNJIGAPR", "k1", "numeric(18,3)", "0.2", "NOT NULL"},
      {"KNJIGAPR", "k2", "numeric(18,3)", "0.1", "NOT NULL"},
      {"KNJIGAPR", "k3", "numeric(18,3)", "0.08", "NOT NULL"},
      {"KNJIGAPR", "NEPDV20", "numeric(18,2)", "0", "NOT NULL"},
      {"KNJIGAPR", "NEPDV10", "numeric(18,2)", "0", "NOT NULL"},
      {"NKALKULA", "vrsta", "varchar(1)", "'0'", "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "OPIS", "varchar(70)", "'.'", "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "K_PRIHODUSL", "varchar(7)", "'6125'", "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "K_PAZARDPU", "varchar(7)", "'2419'", "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "K_9500", "varchar(7)", "'9500'", "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "K_9020", "varchar(7)", "'9020'", "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "K_RUCPRO", "varchar(7)", "'9129'", "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "K_UKALK20PRO", "varchar(7)", "'91240'", "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "K_UKALK10PRO", "varchar(7)", "'91241'", "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "REALIZACIJA_DPU", "varchar(1)", "'1'", "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "footnl", "varchar(255)", kTextA, "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "footns", "varchar(255)", kTextB, "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "footnd", "varchar(255)", kTextC, "NOT NULL COLLATE UTF8"},
      {"LAGER", "jedmer", "varchar(5)", "'KOM'", "NOT NULL COLLATE UTF8"},
      {"NKALKULA", "lotbr", "varchar(20)", "'0'", "NOT NULL COLLATE UTF8"},
      {"NKALKULA", "velicina", "varchar(10)", "'0'", "NOT NULL COLLATE UTF8"},
      {"PROMET", "velicina", "varchar(10)", "'0'", "NOT NULL COLLATE UTF8"},
      {"PROMETR", "velicina", "varchar(10)", "'0'", "NOT NULL COLLATE UTF8"},
      {"NKALK", "lotbr", "varchar(20)", "'0'", "NOT NULL COLLATE UTF8"},
      {"NKALK", "izjava", "INTEGER", "0", "NOT NULL"},
      {"OBJEKAT", "footl", "varchar(255)", kTextA, "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "foots", "varchar(255)", kTextB, "NOT NULL COLLATE UTF8"},
      {"OBJEKAT", "footd", "varchar(255)", kTextC, "NOT NULL COLLATE UTF8"},
      {"FIRMA", "Dfootl", "varchar(255)", kTextA, "NOT NULL COLLATE UTF8"},
      {"FIRMA", "Dfoots", "varchar(255)", kTextB, "NOT NULL COLLATE UTF8"},
      {"FIRMA", "Dfootd", "varchar(255)", kTextC, "NOT NULL COLLATE UTF8"},
      {"FIRMA", "Dfootdno", "varchar(255)", kTextD, "NOT NULL COLLATE UTF8"},
      {"NKALKK", "drazlika", "numeric(18,3)", "0", "NOT NULL"},
      {"NKALKK", "ir", "numeric(18,3)", "0", "NOT NULL"},
      {"NKALKK", "pr", "numeric(18,1)", "0", "NOT NULL"},
      {"TRRAC", "IZNPDV20N", "numeric(18,2)", "0", "NOT NULL "},
      {"TRRAC", "IZNPDV10N", "numeric(18,2)", "0", "NOT NULL "},
      {"TRRAC", "IZNPDV8N", "numeric(18,2)", "0", "NOT NULL "},
      {"NKALK", "OLAKSICA", "varchar(20)", "''", "NOT NULL COLLATE UTF8"},
      {"NKALK", "UGOVOR", "varchar(50)", "''", "NOT NULL COLLATE UTF8"},
      {"NKALK", "PORUCBENICA", "varchar(50)", "''", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "XMLFOLDER", "varchar(70)", "'c:\\XML'", "NOT NULL COLLATE UTF8"},
      {"FIRMA", "LOTBR", "varchar(20)", "'0'", "NOT NULL COLLATE UTF8"},
      {"TRRAC", "IZNPDV20N", "numeric(18,2)", "0", "NOT NULL "},
      {"TRRAC", "IZNPDV10N", "numeric(18,2)", "0", "NOT NULL "},
      {"TRRAC", "IZNPDV8N", "numeric(18,2)", "0", "NOT NULL "},
      {"TRRAC", "OBRNUTO20", "numeric(18,2)", "0", "NOT NULL "},
      {"KNJIGAPRT", "NEPDV20", "numeric(18,2)", "0", "NOT NULL "},
      {"KNJIGAPRT", "NEPDV10", "numeric(18,2)", "0", "NOT NULL "},
      {"NKALKULA", "JOB", "NUMERIC(18,0)", "0", "NOT NULL"},
      {"NKALK", "JOB", "NUMERIC(18,0)", "0", "NOT NULL"},
      {"FNALOGA", "JOB", "NUMERIC(18,0)", "0", "NOT NULL"},
      {"TRRAC", "JOB", "NUMERIC(18,0)", "0", "NOT NULL"},
      {"TR", "JOB", "NUMERIC(18,0)", "0", "NOT NULL"},
      {"NKALK", "SEF", "Integer", "0", "NOT NULL"},
      {"TRRAC", "SEF", "Integer", "0", "NOT NULL"},
      {"TR", "SEF", "Integer", "0", "NOT NULL"},
      {"TR", "OBRNUTO20", "numeric(18,2)", "0", "NOT NULL "},
      {"FIRMA", "APIK", "varchar(100)", "''", "NOT NULL COLLATE UTF8"},
  };
  // clang-format on
  return rows;
}

// Each element is a complete ALTER ... COMPUTED BY statement that databaseupgrade sends with
// sqlexes, in this order. They run after the column additions and before the type changes and
// computed additions. Each is built by joinLfCr, so the padding at the ends of the CASE lines
// stays inside the statement text.
const std::vector<std::string>& computedRedefinitions() {
  // A function-local static, so the four joined texts are built once, on the first call, and
  // shared by every later caller.
  static const std::vector<std::string> statements = {
      joinLfCr({
          "ALTER TABLE NKALKULA ALTER COLUMN CENA COMPUTED BY ( case ",
          "when (tip = 'P') and (vc='VP') then CENAP    ",
          "when (tip = 'V') and (vc='VP') then cenaP    ",
          "else  (CAST(ROUND(cenap/((1+pstopa/100)),5 ) AS decimal(15,5))) ",
          "end );",
      }),
      joinLfCr({
          "ALTER TABLE NKALKULA ALTER COLUMN IZNOS COMPUTED BY ( case ",
          "when (tip = 'P') then (( kolicina*(cenan) )-ir)   ",
          "when (tip = 'V') then (( kolicina*(cenan) )-ir)   ",
          "when (tip = 'K') then (( kolicina*(cenan) )-ir)   ",
          "when (tip = 'X') then (kolicina*cenan)            ",
          "when (tip = 'I') then (kolicina*cenan)            ",
          "when (tip = 'F') then (kolicina*cenan)            ",
          "when (tip = 'W') then (kolicina*cenan)            ",
          "when (tip = 'O') then (kolicina*cenan)            ",
          "when (tip = 'N') then (kolicina*cenan)            ",
          "else kolicina*cena                                ",
          "end );                                            ",
      }),
      joinLfCr({
          "ALTER TABLE NKALKULA ALTER COLUMN IZK COMPUTED BY ",
          "( case when (tip = 'F') then kolicina ",
          " when (tip = 'W') then kolicina ",
          " when (tip = 'O') then kolicina ",
          " when (tip = 'B') then kolicina ",
          " when (tip = 'I') and (obj=sifkom)  then kolicina ",
          " when (tip = 'U') then kolicina ",
          " when (tip = 'T') then kolicina ",
          " when (tip = 'C') then kolicina ",
          " else 0 end ); ",
      }),
      joinLfCr({
          "ALTER TABLE NKALKULA ALTER COLUMN ULK COMPUTED BY ",
          "( case when (tip = 'K') then kolicina ",
          " when (tip = 'V') then kolicina ",
          " when (tip = 'P') then kolicina ",
          " when (tip = 'S') then kolicina ",
          " when (tip = 'E') then kolicina ",
          " when (tip = 'X') and (obj=sifkom)  then (kolicina*(-1)) ",
          " when (tip = 'X') and (obj<>sifkom)  then kolicina ",
          " when (tip = 'I') and (obj<>sifkom)  then kolicina ",
          " when (tip = 'D') then kolicina ",
          " else 0 end ); ",
      }),
  };
  return statements;
}

// Each statement is passed, in this order, to sqlexesTypeChange together with the Steps object;
// plain sqlexes is not used here. The list is walked after the computed redefinitions and before
// the computed additions.
const std::vector<std::string>& typeChanges() {
  // Holds complete statements, each ending in " ;", so nothing is appended before they are sent.
  static const std::vector<std::string> statements = {
      "ALTER TABLE FIRMA ALTER COLUMN VARS1 TYPE CHAR(70) ;",
      "ALTER TABLE FIRMA ALTER COLUMN VARS2 TYPE CHAR(70) ;",
      "ALTER TABLE FIRMA ALTER COLUMN NAZPR TYPE CHAR(100) ;",
      "ALTER TABLE FNALOGA ALTER COLUMN BD TYPE CHAR(20) ;",
      "ALTER TABLE TRRAC ALTER COLUMN BD TYPE CHAR(20) ;",
      "ALTER TABLE BLAGAJNA ALTER COLUMN BD TYPE CHAR(20) ;",
      "ALTER TABLE FNALOGA ALTER COLUMN BD TYPE CHAR(20) ;",
      "ALTER TABLE TRRAC ALTER COLUMN BD TYPE CHAR(20) ;",
      "ALTER TABLE BLAGAJNA ALTER COLUMN BD TYPE CHAR(20) ;",
      "ALTER TABLE NFSD14 ALTER COLUMN ADRK TYPE CHAR(70) ;",
      "ALTER TABLE NFSD14 ALTER COLUMN NAZK TYPE CHAR(100) ;",
      "ALTER TABLE NFSD14 ALTER COLUMN MESK TYPE CHAR(50) ;",
      "ALTER TABLE NFSD14 ALTER COLUMN ZIRK TYPE CHAR(30) ;",
      "ALTER TABLE NMDA ALTER COLUMN NAZART TYPE VARCHAR(250) ;",
      "ALTER TABLE ISPORUKA ALTER COLUMN OPISK TYPE CHAR(100) ;",
      "ALTER TABLE ISPORUKA ALTER COLUMN ADRESAK TYPE CHAR(70) ;",
      "ALTER TABLE ISPORUKA ALTER COLUMN NAMESTA TYPE CHAR(50) ;",
      "ALTER TABLE RKART ALTER COLUMN OPIS TYPE VARCHAR(50) ;",
      "ALTER TABLE PROMET ALTER COLUMN OPIS TYPE CHAR(70) ;",
      "ALTER TABLE PROMET ALTER COLUMN SIFART TYPE CHAR(15) ;",
      "ALTER TABLE PROMETR ALTER COLUMN SIFART TYPE CHAR(15) ;",
  };
  return statements;
}

// Each row becomes one addfieldc call, with the expression as the third argument and two empty
// texts after it. Every expression carries its own enclosing parentheses. The list runs last in
// databaseupgrade, after the additions that create k1 to k3 on KNJIGAPR, which these expressions
// read. For example, OSN20 divides PPDV20 by k1 only when k1 > 0 and gives 0 otherwise. With the
// added default k1 = 0.2, PPDV20 = 100 gives OSN20 = 500.
const std::vector<ComputedAddition>& computedAdditions() {
  // The multi-line expressions (IZNOS, POREZ, PRVREDP, RUC) are joined with LF CR at first use of
  // this static. The single-line ones are stored as written, including any leading space.
  static const std::vector<ComputedAddition> rows = {
      {"KNJIGAPR", "OSN20", "( case when (k1 > 0) then PPDV20/k1 else 0 end)"},
      {"KNJIGAPR", "OSN10", "( case when (k2 > 0) then PPDV10/k2 else 0 end)"},
      {"KNJIGAPR", "OSN5", "( case when (k3 > 0) then PPDV5/k3 else 0 end)"},
      {"NKALKULA", "IZNOS",
       joinLfCr({
           " (cast(round( ( case ",
           " when ((tip = 'P')or(tip = 'V')or(tip = 'K')) then ((kolicina*cenan)-ir) ",
           " when ((tip = 'W'))                               then ((kolicina*cenan)-ir) ",
           " when ((tip = 'X')or(tip = 'I')or(tip = 'F')or (tip = 'N')) then (kolicina*cenan) ",
           " else kolicina*cena end ) ",
           " ,4) as decimal(18,4)))",
       })},
      {"NKALKULA", "PRVRED", " (cast(round(((kolicina*cena)-irabatf),4) as decimal(18,4)))"},
      {"KNJIGAIR", "UKPROM", "( izsapdv+izbezpdv+osn10+osn20 )"},
      {"KNJIGAIR", "UKPROMSA", "( izsapdv+osn10+osn20  )"},
      {"NKALKULA", "POREZ",
       joinLfCr({
           " (cast(round( ( case ",
           " when (tip = 'P') then 0 ",
           " when (tip = 'V') and (vc='VP') then 0 ",
           " when (tip = 'X') and (vc='VP') then 0 ",
           " else ((((kolicina*cena)-irabatf)*pstopa)/100) end ) ",
           " ,4) as decimal(18,4)))",
       })},
      {"NKALKULA", "PRVREDP",
       joinLfCr({
           " (cast(round( ( case ",
           " when (tip = 'P') then (kolicina*cena) ",
           " when (tip = 'V') then (kolicina*cena) ",
           " else (((kolicina*cena)-irabatf)+((((kolicina*cena)-irabatf)*pstopa)/100)) end ) ",
           " ,4) as decimal(18,4)))",
       })},
      {"NKALKULA", "RAZLIKA", " (cast(round(prvred-iznos-(kolicina*akciza),4) as decimal(12,4)))"},
      {"NKALKULA", "RUC",
       joinLfCr({
           " (cast(round( ( case ",
           " when (cena<>0) and (cenan<>0) then ((cena/cenan)*100-100) ",
           " else 0 end ) ",
           " ,4) as decimal(18,4)))",
       })},
  };
  // Returned by reference. Callers walk the same vector every time and must not keep pointers past
  // program exit.
  return rows;
}

// Walked in order by upgradefields_konobar through addRow. Only the first row sets
// masterPasswordDefault. For that row, addRow ignores the empty defaultValue and passes
// quoted(env::masterPassword()) instead, doubling inner apostrophes, so the password ab'c becomes
// 'ab''c'. It also passes "'*****'" as the text the log shows, whatever the password's length.
// Every other row is passed unchanged, so cfgini's path defaults such as 'C:\\' reach the
// statement with the single backslash the C++ escape produces.
const std::vector<Addition>& pointOfSaleAdditions() {
  // clang-format off
  static const std::vector<Addition> rows = {
      // The master password comes from the settings, never from the program.
      {"FIRMA", "MASTERPWD", "VARCHAR(50)", "", " NOT NULL COLLATE UTF8", true},
      {"FIRMA", "PORUKA1", "VARCHAR(50)", "'WI-FI sifra:'", " NOT NULL COLLATE UTF8"},
      {"FIRMA", "PORUKA2", "VARCHAR(50)", "'vetar-most'", " NOT NULL COLLATE UTF8"},
      {"USERS", "MASTERPWD", "VARCHAR(50)", "''", " NOT NULL COLLATE UTF8"},
      {"NMDA", "stopa", "numeric(18,1)", "20", "NOT NULL"},
      {"NMDA", "popust", "numeric(18,1)", "0", "NOT NULL"},
      {"PROMET", "popust", "numeric(18,1)", "0", "NOT NULL"},
      {"IODATA", "popust", "numeric(18,1)", "0", "NOT NULL"},
      {"NMDA", "ministok", "numeric(18,3)", "0", "NOT NULL"},
      {"NMDA", "frek", "numeric(18,3)", "0", "NOT NULL"},
      {"PROMET", "stopa", "numeric(18,1)", "0", "NOT NULL"},
      {"PROMET", "datumf", "date", "'TODAY'", "NOT NULL"},
      {"PROMET", "BRDOK", "VARCHAR(10)", "'.'", " NOT NULL COLLATE UTF8"},
      {"PROMET", "ODJAVA", "integer", "0", "NOT NULL"},
      {"PROMET", "ODJAVAK", "integer", "0", "NOT NULL"},
      {"PROMETR", "ODJAVA", "integer", "0", "NOT NULL"},
      {"PROMETR", "ODJAVAK", "integer", "0", "NOT NULL"},
      {"RASHOD", "ODJAVA", "integer", "0", "NOT NULL"},
      {"RASHOD", "ODJAVAK", "integer", "0", "NOT NULL"},
      {"IODATA", "FILE", "VARCHAR(50)", "'.'", " NOT NULL COLLATE UTF8"},
      {"PROMET", "IDKOM", "integer", "0", "NOT NULL"},
      {"PROMET", "VELICINA", "VARCHAR(10)", "'0'", " NOT NULL COLLATE UTF8"},
      {"PROMETR", "VELICINA", "VARCHAR(10)", "'0'", " NOT NULL COLLATE UTF8"},
      {"KAFANA", "prometid", "integer", "0", "NOT NULL"},
      {"KAFANA", "rashodid", "integer", "0", "NOT NULL"},
      {"KAFANA", "rprometid", "integer", "0", "NOT NULL"},
      {"LAGER", "popisano", "numeric(18,3)", "0", "NOT NULL"},
      {"LAGER", "popraz", "numeric(18,3)", "0", "NOT NULL"},
      {"DUGOVI", "DUZNICIID", "integer", "0", "NOT NULL"},
      {"DUGOVI", "sifk", "VARCHAR(10)", "'0'", " NOT NULL COLLATE UTF8"},
      {"cfgini", "STATUS", "VARCHAR(20)", "'RESTORAN'", " NOT NULL COLLATE UTF8"},
      {"cfgini", "fprinto", "VARCHAR(70)", "'C:\\fprint'", " NOT NULL COLLATE UTF8"},
      {"cfgini", "DROPPUTANJA", "VARCHAR(70)", "'C:\\'", " NOT NULL COLLATE UTF8"},
      {"cfgini", "DROPSYSPUTANJA", "VARCHAR(70)", "'C:\\'", " NOT NULL COLLATE UTF8"},
      {"cfgini", "LOG_DIR", "VARCHAR(70)", "'C:\\'", " NOT NULL COLLATE UTF8"},
      {"cfgini", "STAMPA", "VARCHAR(20)", "'SIROKO'", " NOT NULL COLLATE UTF8"},
      {"cfgini", "PARANOJA", "VARCHAR(20)", "'NE'", " NOT NULL COLLATE UTF8"},
      {"cfgini", "FIKSNISTO", "VARCHAR(20)", "'NE'", " NOT NULL COLLATE UTF8"},
      {"cfgini", "NEMINUS", "VARCHAR(20)", "'NE'", " NOT NULL COLLATE UTF8"},
      {"cfgini", "salje_racun_izv", "integer", "1", "NOT NULL"},
      {"cfgini", "salje_sank_izv", "integer", "1", "NOT NULL"},
      {"cfgini", "salje_isecak_izv", "integer", "1", "NOT NULL"},
      {"cfgini", "salje_kuhinja_izv", "integer", "1", "NOT NULL"},
      {"cfgini", "salje_prodaja_izv", "integer", "1", "NOT NULL"},
      {"cfgini", "auto_update", "integer", "0", "NOT NULL"},
      {"cfgini", "auto_update_clr", "integer", "0", "NOT NULL"},
      {"cfgini", "auto_citprodaje", "integer", "0", "NOT NULL"},
      {"cfgini", "auto_citzaduzena", "integer", "1", "NOT NULL"},
      {"cfgini", "auto_citkalk", "integer", "1", "NOT NULL"},
      {"cfgini", "numkbd", "integer", "0", "NOT NULL"},
      {"cfgini", "port", "integer", "5", "NOT NULL"},
      {"cfgini", "baudrate", "integer", "38400", "NOT NULL"},
      {"cfgini", "stopbits", "integer", "1", "NOT NULL"},
      {"cfgini", "parity", "integer", "0", "NOT NULL"},
      {"cfgini", "bytesize", "integer", "8", "NOT NULL"},
      {"cfgini", "device_index", "integer", "6004", "NOT NULL"},
      {"cfgini", "logical_number", "integer", "1", "NOT NULL"},
      {"racuni", "cek", "numeric(18,3)", "0", "NOT NULL"},
      {"racuni", "kartica", "numeric(18,3)", "0", "NOT NULL"},
      {"racuni", "kes", "numeric(18,3)", "0", "NOT NULL"},
      {"racuni", "brceka", "integer", "0", "NOT NULL"},
      {"racuni", "brfak", "integer", "0", "NOT NULL"},
      {"racuni", "razduzenje", "numeric(18,3)", "0", "NOT NULL"},
      {"stolovi", "play", "integer", "0", "NOT NULL"},
      {"stolovi", "yosa", "integer", "0", "NOT NULL"},
      {"stolovi", "xosa", "integer", "0", "NOT NULL"},
      {"stolovi", "width", "integer", "100", "NOT NULL"},
      {"stolovi", "height", "integer", "30", "NOT NULL"},
  };
  // clang-format on
  return rows;
}

}  // namespace velmor::lists
