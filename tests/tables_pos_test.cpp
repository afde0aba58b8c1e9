// The point-of-sale, purchase, bookkeeping and e-invoice table creators on real databases:
// what each creates, how the catalogue holds its columns, and what each call reports where.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "env/support.h"
#include "schema/steps.h"
#include "tests/support/testing.h"

namespace {

namespace vt = velmor::testing;

// The catalogue's columns, one compact text each, written from the tables the creators must
// make: name, type, default, NOT NULL, collation; or name and computed expression.
const std::vector<std::string> kRacuniColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",       "SIFKON INTEGER DEFAULT 0 NOT NULL",
    "SIFSTO INTEGER DEFAULT 0 NOT NULL",   "GRUPA INTEGER DEFAULT 0 NOT NULL",
    "DATUM DATE DEFAULT 'TODAY' NOT NULL", "VREME TIME DEFAULT 'NOW' NOT NULL",
    "FISKALNI INTEGER DEFAULT 0 NOT NULL", "IZNOS NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "NAPLATA INTEGER DEFAULT 0 NOT NULL",  "OPIS VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
};

// Each list is compared whole and in order against catalogueColumns, so a column that is added,
// dropped or moved fails the matching case, as does a changed default or collation. The trailing
// UTF8 is how describe prints a collation.
const std::vector<std::string> kSerialColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "SIFART VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "OBJ VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "SER VARCHAR(25) DEFAULT '0' NOT NULL UTF8",
    "BARKOD VARCHAR(25) DEFAULT '0' NOT NULL UTF8",
    "USERNAME VARCHAR(50) DEFAULT 'OPERATER' NOT NULL UTF8",
    "DAT DATE DEFAULT 'TODAY' NOT NULL",
    "VREME TIME DEFAULT 'NOW' NOT NULL",
    "POZICIJA VARCHAR(50) DEFAULT 'PAKOVANJE' NOT NULL UTF8",
    "POSLATO INTEGER DEFAULT 0 NOT NULL",
};

// Up to IDKOM this list is the same as kPrometrColumns. IODATA then ends with FILE where PROMETR
// ends with POPUST.
const std::vector<std::string> kIodataColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "SIFKON INTEGER DEFAULT 0 NOT NULL",
    "SIFSTO INTEGER DEFAULT 0 NOT NULL",
    "GRUPA INTEGER DEFAULT 0 NOT NULL",
    "SIFART VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "KOLART NUMERIC(18,3) DEFAULT 0 NOT NULL",
    "CENA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "IZNOS NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "POR INTEGER DEFAULT 0 NOT NULL",
    "RACUN INTEGER DEFAULT 0 NOT NULL",
    "DATUM DATE DEFAULT 'TODAY' NOT NULL",
    "VREME TIME DEFAULT 'NOW' NOT NULL",
    "STAMP VARCHAR(1) DEFAULT '.' NOT NULL UTF8",
    "OPIS VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "SALA INTEGER DEFAULT 0 NOT NULL",
    "KUHINJA VARCHAR(1) DEFAULT '.' NOT NULL UTF8",
    "OPIS2 VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "FISKALNI INTEGER DEFAULT 0 NOT NULL",
    "STOPA NUMERIC(18,1) DEFAULT 0 NOT NULL",
    "DATUMF DATE DEFAULT 'TODAY' NOT NULL",
    "BRDOK VARCHAR(10) DEFAULT '.' NOT NULL UTF8",
    "IDKOM INTEGER DEFAULT 0 NOT NULL",
    "FILE VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
};

// Several PAZAR columns have no NOT NULL and no collation. PRENOS is absent here: the PAZAR case
// appends it with plus, because the creator adds it afterwards with a logged ALTER and it lands
// last.
const std::vector<std::string> kPazarColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",    "OJ VARCHAR(10) DEFAULT ' '",
    "RB INTEGER DEFAULT 0 NOT NULL",    "DKNJIZ DATE DEFAULT 'TODAY' NOT NULL",
    "GOTOVINA NUMERIC(18,2) DEFAULT 0", "VIRMAN NUMERIC(18,2) DEFAULT 0",
    "CEK NUMERIC(18,2) DEFAULT 0",      "UPLATA NUMERIC(18,2) DEFAULT 0",
    "X VARCHAR(10) DEFAULT '.'",        "VRSTA VARCHAR(1) DEFAULT '0'",
};

// Shared by the PROMETR and PROMETLOG cases, so both creators must produce this identical column
// list.
const std::vector<std::string> kPrometrColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "SIFKON INTEGER DEFAULT 0 NOT NULL",
    "SIFSTO INTEGER DEFAULT 0 NOT NULL",
    "GRUPA INTEGER DEFAULT 0 NOT NULL",
    "SIFART VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "KOLART NUMERIC(18,3) DEFAULT 0 NOT NULL",
    "CENA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "IZNOS NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "POR INTEGER DEFAULT 0 NOT NULL",
    "RACUN INTEGER DEFAULT 0 NOT NULL",
    "DATUM DATE DEFAULT 'TODAY' NOT NULL",
    "VREME TIME DEFAULT 'NOW' NOT NULL",
    "STAMP VARCHAR(1) DEFAULT '.' NOT NULL UTF8",
    "OPIS VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "SALA INTEGER DEFAULT 0 NOT NULL",
    "KUHINJA VARCHAR(1) DEFAULT '.' NOT NULL UTF8",
    "OPIS2 VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "FISKALNI INTEGER DEFAULT 0 NOT NULL",
    "STOPA NUMERIC(18,1) DEFAULT 0 NOT NULL",
    "DATUMF DATE DEFAULT 'TODAY' NOT NULL",
    "BRDOK VARCHAR(10) DEFAULT '.' NOT NULL UTF8",
    "IDKOM INTEGER DEFAULT 0 NOT NULL",
    "POPUST NUMERIC(18,1) DEFAULT 0 NOT NULL",
};

// Dates here are written '01.01.2000' while later lists use '2000-01-01'. Both are compared as
// default text, so each must match what its creator wrote. For ADRK and MESK, ot01Additions
// carries different defaults, and a table lacking those columns receives those instead.
const std::vector<std::string> kOt01Columns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "BRDOK VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "SIFPOLJ VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "SIFOTK VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "SIFOBJ VARCHAR(10) DEFAULT '09' NOT NULL UTF8",
    "DATPRIJEMA DATE DEFAULT '01.01.2000' NOT NULL",
    "SIFART VARCHAR(10) DEFAULT '' NOT NULL UTF8",
    "SIFAMB VARCHAR(10) DEFAULT '' NOT NULL UTF8",
    "KOLART NUMERIC(18,3) DEFAULT 0 NOT NULL",
    "CENA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "IZNOS NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "KOREKCIJA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "KOLAMB NUMERIC(18,0) DEFAULT 0 NOT NULL",
    "KLASA VARCHAR(10) DEFAULT '' NOT NULL UTF8",
    "NAZART VARCHAR(50) DEFAULT '' NOT NULL UTF8",
    "NAZPOLJ VARCHAR(50) DEFAULT '' NOT NULL UTF8",
    "NAZOTK VARCHAR(50) DEFAULT '' NOT NULL UTF8",
    "DATUNOSA DATE DEFAULT '01.01.2000' NOT NULL",
    "IZNPDV NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "ZAISPLATU NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PRIMLJENO INTEGER DEFAULT 0 NOT NULL",
    "ISPLACENO INTEGER DEFAULT 0 NOT NULL",
    "SIFAMB1 VARCHAR(10) DEFAULT '' NOT NULL UTF8",
    "SIFAMB2 VARCHAR(10) DEFAULT '' NOT NULL UTF8",
    "SIFAMB3 VARCHAR(10) DEFAULT '' NOT NULL UTF8",
    "KOLAMB1 NUMERIC(18,0) DEFAULT 0 NOT NULL",
    "KOLAMB2 NUMERIC(18,0) DEFAULT 0 NOT NULL",
    "KOLAMB3 NUMERIC(18,0) DEFAULT 0 NOT NULL",
    "POSLATO INTEGER DEFAULT 0 NOT NULL",
    "PIB INTEGER DEFAULT 0 NOT NULL",
    "MESTOOT VARCHAR(80) DEFAULT 'Vudedazi' NOT NULL UTF8",
    "JMBG VARCHAR(15) DEFAULT '0' NOT NULL UTF8",
    "BRGAZ VARCHAR(25) DEFAULT '0' NOT NULL UTF8",
    "TR VARCHAR(30) DEFAULT '0' NOT NULL UTF8",
    "ADRK VARCHAR(70) DEFAULT 'Vudedazi' NOT NULL UTF8",
    "BRPK VARCHAR(6) DEFAULT '16000' NOT NULL UTF8",
    "MESK VARCHAR(20) DEFAULT '.' NOT NULL UTF8",
};

const std::vector<std::string> kOsr01Columns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "INVBR VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "KONTO VARCHAR(10) DEFAULT '0230' NOT NULL UTF8",
    "NAZIV VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "TEMELJNICA VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "OPIS VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "OAGRUPA VARCHAR(10) DEFAULT '' NOT NULL UTF8",
    "OASTOPA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "NOMENKLATURA VARCHAR(20) DEFAULT '' NOT NULL UTF8",
    "OJ VARCHAR(10) DEFAULT '' NOT NULL UTF8",
    "LOKACIJA VARCHAR(50) DEFAULT '' NOT NULL UTF8",
    "DATN DATE DEFAULT '01.01.2000' NOT NULL",
    "DATU DATE DEFAULT '01.01.2000' NOT NULL",
    "OA INTEGER DEFAULT 0 NOT NULL",
    "ASI INTEGER DEFAULT 0 NOT NULL",
    "AMORT NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "REVAL NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "NABVR NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OTPIS NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "SERIAL VARCHAR(50) DEFAULT '' NOT NULL UTF8",
    "IDPROIZV VARCHAR(50) DEFAULT '' NOT NULL UTF8",
    "REG VARCHAR(50) DEFAULT '' NOT NULL UTF8",
    "KM VARCHAR(50) DEFAULT '' NOT NULL UTF8",
};

const std::vector<std::string> kOtkepColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "RBR INTEGER DEFAULT 0 NOT NULL",
    "DATUMD DATE DEFAULT '01.01.2000' NOT NULL",
    "OPIS VARCHAR(70) DEFAULT '0' NOT NULL UTF8",
    "ZAD NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "RAZ NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "UPL NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "POSLATO INTEGER DEFAULT 0 NOT NULL",
    "PIB INTEGER DEFAULT 0 NOT NULL",
};

const std::vector<std::string> kBlagajnaColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "RBR INTEGER DEFAULT 0 NOT NULL",
    "DATUM DATE DEFAULT 'TODAY' NOT NULL",
    "VD VARCHAR(3) DEFAULT 'BLG' NOT NULL UTF8",
    "BD VARCHAR(13) DEFAULT '.' NOT NULL UTF8",
    "UPLATA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "ISPLATA NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "KONTOBLAG VARCHAR(7) DEFAULT '2430' NOT NULL UTF8",
    "KONTOSVRHA VARCHAR(7) DEFAULT '2040' NOT NULL UTF8",
    "SIFKOM VARCHAR(10) DEFAULT '0000000' NOT NULL UTF8",
    "IZMENA INTEGER DEFAULT 0 NOT NULL",
    "BN VARCHAR(10) DEFAULT '.' NOT NULL UTF8",
    "OPIS VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
};

// KNJIGAIRT and KNJIGAPRT share their first ten columns, up to OSLOB, and differ only after it.
const std::vector<std::string> kKnjigairtColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "RB INTEGER DEFAULT 0 NOT NULL",
    "DKNJIZ DATE DEFAULT 'TODAY' NOT NULL",
    "BRRN VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "DRAC DATE DEFAULT 'TODAY' NOT NULL",
    "NAZKOM VARCHAR(100) DEFAULT '.' NOT NULL UTF8",
    "SEDISTE VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "JMBGPIB VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "UKUPNO NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OSLOB NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "CL2425 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "IZSAPDV NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "IZBEZPDV NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PDV20 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OSN20 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PDV10 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OSN10 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "UKPROM NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "UKPROMSA NUMERIC(18,2) DEFAULT 0 NOT NULL",
};

const std::vector<std::string> kKnjigaprtColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "RB INTEGER DEFAULT 0 NOT NULL",
    "DKNJIZ DATE DEFAULT 'TODAY' NOT NULL",
    "BRRN VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "DRAC DATE DEFAULT 'TODAY' NOT NULL",
    "NAZKOM VARCHAR(100) DEFAULT '.' NOT NULL UTF8",
    "SEDISTE VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "JMBGPIB VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "UKUPNO NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OSLOB NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "UVBEZPDV NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PDVODBIT NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OSN20 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OSN10 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "OSN5 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "VANPDV NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "UKPRETPDV NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PDVNEODBIT NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PPDV20 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PPDV10 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "PPDV5 NUMERIC(18,2) DEFAULT 0 NOT NULL",
};

// The three COMPUTED BY entries hold the expression text as the catalogue keeps it, with
// lower-case names and the inner spaces of A20 included. Pk1SumsItsAmountColumns checks their
// results.
const std::vector<std::string> kPk1Columns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "A1 INTEGER DEFAULT 0 NOT NULL",
    "A2 DATE DEFAULT '2000-01-01' NOT NULL",
    "A3 VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "A4A NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A4B NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A5 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A6A NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A6B NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A7 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A8 COMPUTED BY (a4a+a4b+a5+a6a+a6b+a7)",
    "A9 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A10 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A11 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A12 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A13 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A14 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A15 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A16 COMPUTED BY (a12+a14+a15)",
    "A17 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A18 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A19 NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A20 COMPUTED BY ( a12+a17+a18+a19 )",
    "A21A NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "A21B NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "X VARCHAR(1) DEFAULT '.' NOT NULL UTF8",
    "BRDOK VARCHAR(10) DEFAULT '.' NOT NULL UTF8",
    "BN VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
};

// FNALOG mixes nullable and NOT NULL columns and gives none a collation.
// RowsNamingOnlyTheirIdTakeTheTextDefaults relies on DUG, KON and INVBR accepting NULL and on OPIS
// refusing it.
const std::vector<std::string> kFnalogColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "BN VARCHAR(10) DEFAULT '.'",
    "VD VARCHAR(3) DEFAULT ' '",
    "BD VARCHAR(20) DEFAULT ' '",
    "DAT DATE DEFAULT '2000-01-01' NOT NULL",
    "DUG NUMERIC(18,2) DEFAULT 0",
    "POT NUMERIC(18,2) DEFAULT 0",
    "KON VARCHAR(7) DEFAULT ' '",
    "OJ VARCHAR(10) DEFAULT ' '",
    "SIF VARCHAR(10) DEFAULT ' '",
    "VALUTA DATE DEFAULT '2000-01-01' NOT NULL",
    "RKSDAT INTEGER DEFAULT 0",
    "DATK DATE DEFAULT '2000-01-01' NOT NULL",
    "VRSTA VARCHAR(10) DEFAULT ' '",
    "BRDOK VARCHAR(10) DEFAULT ' '",
    "OPIS VARCHAR(70) DEFAULT '.' NOT NULL",
    "REDBR INTEGER DEFAULT 0 NOT NULL",
    "OK INTEGER DEFAULT 0 NOT NULL",
    "SALDO NUMERIC(18,2) DEFAULT 0 NOT NULL",
    "BRDN INTEGER DEFAULT 0 NOT NULL",
    "LOCK INTEGER DEFAULT 0 NOT NULL",
    "INVBR VARCHAR(10) DEFAULT '0'",
};

// TR's amounts use NUMERIC(12,2), not the (18,2) of most other lists.
const std::vector<std::string> kTrColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "BTR VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "DATK DATE DEFAULT '2000-01-01' NOT NULL",
    "DATUM DATE DEFAULT '2000-01-01' NOT NULL",
    "KONTO VARCHAR(7) DEFAULT '4350' NOT NULL UTF8",
    "SIFKOM VARCHAR(20) DEFAULT '0000000' NOT NULL UTF8",
    "BD VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "IZNRN NUMERIC(12,2) DEFAULT 0 NOT NULL",
    "KONTOTR VARCHAR(7) DEFAULT '5000' NOT NULL UTF8",
    "IZNPDV20 NUMERIC(12,2) DEFAULT 0 NOT NULL",
    "IZNPDV10 NUMERIC(12,2) DEFAULT 0 NOT NULL",
    "IZNPDV8 NUMERIC(12,2) DEFAULT 0 NOT NULL",
    "IZNPDV20N NUMERIC(12,2) DEFAULT 0 NOT NULL",
    "IZNPDV10N NUMERIC(12,2) DEFAULT 0 NOT NULL",
    "VALUTA DATE DEFAULT '2000-01-01' NOT NULL",
    "OPIS VARCHAR(50) DEFAULT '.' NOT NULL UTF8",
    "OPERATER VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "PASS VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "VRSTA VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
};

// BD is CHAR(20), the only fixed-length text column in these lists.
const std::vector<std::string> kFnrefColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL", "BRDOK VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "BD CHAR(20) DEFAULT ' '",       "DUG NUMERIC(18,2) DEFAULT 0",
    "POT NUMERIC(18,2) DEFAULT 0",   "KON VARCHAR(7) DEFAULT ' '",
    "SIF VARCHAR(10) DEFAULT ' '",
};

// The ISPORUKA_ULICA default ends with a space, which the defaults test brackets in order to see
// it.
const std::vector<std::string> kXmlrefColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "BRDOK VARCHAR(10) DEFAULT '0' NOT NULL UTF8",
    "PORUCBENICA VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "PORUCBENICA_DAT DATE DEFAULT '2000-01-01' NOT NULL",
    "OTPREMNICA VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "OTPREMNICA_DAT DATE DEFAULT '2000-01-01' NOT NULL",
    "ISPORUKA_GLN VARCHAR(20) DEFAULT '0' NOT NULL UTF8",
    "ISPORUKA_DAT DATE DEFAULT '2000-01-01' NOT NULL",
    "ISPORUKA_ULICA VARCHAR(50) DEFAULT 'BULEVAR ' NOT NULL UTF8",
    "ISPORUKA_GRAD VARCHAR(50) DEFAULT 'VUDEDAZI' NOT NULL UTF8",
    "ISPORUKA_BRPOST VARCHAR(20) DEFAULT '16000' NOT NULL UTF8",
    "ISPORUKA_OBJEKAT VARCHAR(50) DEFAULT 'Market' NOT NULL UTF8",
};

// The three text defaults are empty strings, so a row naming only ID holds zero-length texts in
// them.
const std::vector<std::string> kAvansrefColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "AVANS_REFFAK VARCHAR(10) DEFAULT '' NOT NULL UTF8",
    "AVANS_REFAV VARCHAR(10) DEFAULT '' NOT NULL UTF8",
    "AVANS_REFSIFART VARCHAR(10) DEFAULT '' NOT NULL UTF8",
    "AVANS_REFPRVREDP NUMERIC(12,2) DEFAULT 0 NOT NULL",
};

// JOBENTRY and JOBOUT are VARCHAR(8) texts with time-shaped defaults, not TIME columns.
const std::vector<std::string> kJobColumns = {
    "ID INTEGER DEFAULT 0 NOT NULL",
    "USERNAME VARCHAR(20) DEFAULT 'Ghost' NOT NULL UTF8",
    "JOBDATE DATE DEFAULT '2000-01-01' NOT NULL",
    "JOBENTRY VARCHAR(8) DEFAULT '00:00:00' NOT NULL UTF8",
    "JOBOUT VARCHAR(8) DEFAULT '00:00:00' NOT NULL UTF8",
    "JOBAPPEND NUMERIC(12,0) DEFAULT 0 NOT NULL",
    "JOBCHANGED NUMERIC(12,0) DEFAULT 0 NOT NULL",
    "JOBDEL NUMERIC(12,0) DEFAULT 0 NOT NULL",
    "JOBUSERID NUMERIC(12,0) DEFAULT 0 NOT NULL",
};

// Describes one member under test: the procedure name passed to Steps::create, the table it must
// make, its expected columns, and what it reports on a first and on a repeated call. Events and
// log lines are compared as whole ordered vectors, so an empty vector means nothing may be shown
// or logged.
struct MemberCase {
  // Also used as the generated test name, so it must be unique across cases.
  std::string procedure;
  // The generator and trigger names are derived from it as table + "_GEN" and table + "_ID".
  std::string table;  // as the catalogue holds it
  std::vector<std::string> columns;
  // A first call on an empty database: window events and log-file messages, in order.
  std::vector<std::string> firstEvents;
  // Each entry is a log.txt message as logMessages returns it, with the time stamp removed.
  std::vector<std::string> firstLog;
  // A second call, when everything exists.
  std::vector<std::string> againEvents;
  std::vector<std::string> againLog;
};

// Lets gtest print a failing parameter as its procedure name instead of dumping every vector of
// the case.
void PrintTo(const MemberCase& c, std::ostream* out) { *out << c.procedure; }

// Takes the list by value, so the shared column table stays unchanged while the returned copy
// gains one entry at its end.
std::vector<std::string> plus(std::vector<std::string> lines, const std::string& extra) {
  lines.push_back(extra);
  return lines;
}

// Appended to the 'KREIRANA JE TABELA' lines of BLAGAJNA, KNJIGAIRT, KNJIGAPRT, PK1, TR, XMLREF,
// AVANSREF and JOB. It starts with a space and a dash, so no separator is added where it is
// joined.
const std::string kRestart =
    " - MORATE PONOVO DA POKRENETE PROGRAM DA BI SE TABELA POSTALA DOSTUPNA.";

// The window lines crtot01 writes on every call, one per later OT01 column, on a first call as
// well as a repeated one. Their ADRK default '0' and MESK default '16000' differ from
// kOt01Columns, which a freshly created table gets.
std::vector<std::string> ot01Additions() {
  return {
      "line:OT01-MESTOOT-varchar(80)-'Vudedazi'-NOT NULL COLLATE UTF8",
      "line:OT01-JMBG-varchar(15)-'0'-NOT NULL COLLATE UTF8",
      "line:OT01-BRGAZ-varchar(25)-'0'-NOT NULL COLLATE UTF8",
      "line:OT01-TR-varchar(30)-'0'-NOT NULL COLLATE UTF8",
      "line:OT01-ADRK-varchar(70)-'0'-NOT NULL COLLATE UTF8",
      "line:OT01-BRPK-varchar(6)-'16000'-NOT NULL COLLATE UTF8",
      "line:OT01-MESK-varchar(20)-'16000'-NOT NULL COLLATE UTF8",
  };
}

// Appends b to a copy of a. It builds expected sequences, and an empty part adds nothing.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds a fresh list on each call. The application-database test calls it several times and joins
// the cases' outputs in this order, so the order here is part of that test's expectation.
std::vector<MemberCase> memberCases() {
  // pazarStart, pazarFixed and prenos appear on every crtpazar call. The ALTER that adds PRENOS is
  // logged only on the first call.
  const std::string pazarStart = "line:CRTPAZAR  najbolji način...";
  const std::string pazarFixed =
      "line:******  kreira pazar skroz korekno bez ikakave prijave *********";
  const std::string prenos = "line:PAZAR-PRENOS-INTEGER-0-NOT NULL";
  // Each case lists, in order: procedure, table, columns, first events, first log, again events
  // and again log. Most members show their creation steps in the window, and the order of those
  // lines differs per member. crtot01 reports through a 'box:' message box. CRT_TR, crtxmlref,
  // crtavansref and crtjob log their steps instead of showing them. crtiodata shows no table line.
  // crtosr01, crtotKEP and crtfnalog show only their fixed line. crtfnref logs one fixed message
  // on every call.
  return {
      {"crtracun",
       "RACUNI",
       kRacuniColumns,
       {"line:CrtRACUNI ", "line:RACUNI_GEN generator", "line:Triger RACUNI_ID napravljen ",
        "line:Tabela racun kreirana. Pokreni ponovo program."},
       {},
       {"line:CrtRACUNI "},
       {}},
      {"crtserial",
       "SERIAL",
       kSerialColumns,
       {"line:Crtserial", "line:SERIAL_GEN generator", "line:Triger SERIAL_ID napravljen ",
        "line:Tabela serial kreirana. Pokreni ponovo program."},
       {},
       {"line:Crtserial"},
       {}},
      {"crtiodata",
       "IODATA",
       kIodataColumns,
       {"line:CrtIODATA", "line:IODATA_GEN generator", "line:Triger IODATA_ID napravljen "},
       {},
       {"line:CrtIODATA"},
       {}},
      {"crtpazar",
       "PAZAR",
       plus(kPazarColumns, "PRENOS INTEGER DEFAULT 0 NOT NULL"),
       {pazarStart, "line:Tabela PAZAR KREIRANA ", pazarFixed, prenos},
       {"Tform2.addfield(ALTER TABLE PAZAR ADD PRENOS INTEGER DEFAULT 0 NOT NULL;)"},
       {pazarStart, pazarFixed, prenos},
       {}},
      {"crtprometr",
       "PROMETR",
       kPrometrColumns,
       {"line:CrtPROMETR ", "line:Tabela prometr kreirana. Pokreni ponovo program.",
        "line:Prometr_GEN generator", "line:Triger PROMETR_ID napravljen "},
       {},
       {"line:CrtPROMETR "},
       {}},
      {"crtprometlog",
       "PROMETLOG",
       kPrometrColumns,
       {"line:CrtPROMETLOG ", "line:Tabela prometlog kreirana. Pokreni ponovo program."},
       {},
       {"line:CrtPROMETLOG "},
       {}},
      {"crtot01",
       "OT01",
       kOt01Columns,
       concat({"line:Crt OT01", "box:Tabela OT01 kreirana. Pokreni ponovo program."},
              ot01Additions()),
       {},
       concat({"line:Crt OT01"}, ot01Additions()),
       {}},
      {"crtosr01", "OSR01", kOsr01Columns, {"line:Crt OSR01"}, {}, {"line:Crt OSR01"}, {}},
      {"crtotKEP", "OTKEP", kOtkepColumns, {"line:Crt OT KEP"}, {}, {"line:Crt OT KEP"}, {}},
      {"crtblagajna",
       "BLAGAJNA",
       kBlagajnaColumns,
       {"line:Crtblagajna ", "line:KREIRANA JE TABELA BLAGAJNA" + kRestart,
        "line:GENERISANJE BLAGAJNA GENERATORA - KRAJ !!!",
        "line:GENERISANJE BLAGAJNA TRIGERA - KRAJ !!!"},
       {},
       {"line:Crtblagajna "},
       {}},
      {"crtknjigairt",
       "KNJIGAIRT",
       kKnjigairtColumns,
       {"line:CrtKNJIGAIRT ", "line:KREIRANA JE TABELA KNJIGAIRT" + kRestart,
        "line:GENERISANJE KNJIGAIRT GENERATORA - KRAJ !!!",
        "line:GENERISANJE KNJIGAIRT TRIGERA - KRAJ !!!"},
       {},
       {"line:CrtKNJIGAIRT "},
       {}},
      {"crtknjigaprt",
       "KNJIGAPRT",
       kKnjigaprtColumns,
       {"line:CrtKNJIGAPRT ", "line:KREIRANA JE TABELA KNJIGAPRT" + kRestart,
        "line:GENERISANJE KNJIGAPRT GENERATORA - KRAJ !!!",
        "line:GENERISANJE KNJIGAPRT TRIGERA - KRAJ !!!"},
       {},
       {"line:CrtKNJIGAPRT "},
       {}},
      {"crtpk1",
       "PK1",
       kPk1Columns,
       {"line:CrtPK1 ", "line:KREIRANA JE TABELA PK1" + kRestart,
        "line:GENERISANJE PK1 GENERATORA - KRAJ !!!", "line:GENERISANJE PK1 TRIGERA - KRAJ !!!"},
       {},
       {"line:CrtPK1 "},
       {}},
      {"crtfnalog", "FNALOG", kFnalogColumns, {"line:Crt FNALOG "}, {}, {"line:Crt FNALOG "}, {}},
      {"CRT_TR",
       "TR",
       kTrColumns,
       {"line:crt_TR."},
       {"KREIRANA JE TABELA TR" + kRestart, "GENERISANJE TR GENERATORA - KRAJ !!!",
        "GENERISANJE TR - KRAJ !!!"},
       {"line:crt_TR."},
       {}},
      {"crtfnref",
       "FNREF",
       kFnrefColumns,
       {"line:crtfnref"},
       {"Tform1.crtfnref."},
       {"line:crtfnref"},
       {"Tform1.crtfnref."}},
      {"crtxmlref",
       "XMLREF",
       kXmlrefColumns,
       {"line:crtxmlref."},
       {"KREIRANA JE TABELA XMLREF" + kRestart, "GENERISANJE XMLREF GENERATORA - KRAJ !!!",
        "GENERISANJE XMLREF - KRAJ !!!"},
       {"line:crtxmlref."},
       {}},
      {"crtavansref",
       "AVANSREF",
       kAvansrefColumns,
       {"line:crtavansref."},
       {"KREIRANA JE TABELA AVANSREF" + kRestart, "GENERISANJE AVANSREF GENERATORA - KRAJ !!!",
        "GENERISANJE AVANSREF - KRAJ !!!"},
       {"line:crtavansref."},
       {}},
      {"crtjob",
       "JOB",
       kJobColumns,
       {"line:crtjob."},
       {"KREIRANA JE TABELA JOB" + kRestart, "GENERISANJE JOB GENERATORA - KRAJ !!!",
        "GENERISANJE JOB - KRAJ !!!"},
       {"line:crtjob."},
       {}},
  };
}

// Renders one catalogue column in the format of the lists above. A computed column prints only its
// name and expression, e.g. "A8 COMPUTED BY (a4a+a4b+a5+a6a+a6b+a7)". Otherwise each part is added
// only when present, so a nullable column without a default or collation, like PAZAR's RB, prints
// as just "RB INTEGER".
std::string describe(const vt::ColumnInfo& column) {
  if (!column.computedSource.empty()) return column.name + " COMPUTED BY " + column.computedSource;
  std::string text = column.name + " " + column.type;
  // The default is printed as its source text, which already begins with DEFAULT, giving for
  // example "DATUM DATE DEFAULT 'TODAY'".
  if (!column.defaultSource.empty()) text += " " + column.defaultSource;
  if (column.notNull) text += " NOT NULL";
  // The collation name is printed bare, without COLLATE, e.g. "... NOT NULL UTF8".
  if (!column.collation.empty()) text += " " + column.collation;
  return text;
}

// Keeps the order vt::columns returns, so every comparison against a list also checks column
// positions.
std::vector<std::string> catalogueColumns(const std::string& db, const std::string& table) {
  std::vector<std::string> texts;
  for (const vt::ColumnInfo& column : vt::columns(db, table)) texts.push_back(describe(column));
  return texts;
}

// The messages of log.txt, without their time stamps.
std::vector<std::string> logMessages() {
  // A missing log.txt yields an empty list, which is what a case expecting no log lines is
  // compared with.
  std::vector<std::string> messages;
  if (!vt::fileExists("log.txt")) return messages;
  // The time stamp of each log line ends in this marker, and the message follows it directly. For
  // example, a line ending ") (full) >GENERISANJE JOB - KRAJ !!!" gives "GENERISANJE JOB - KRAJ
  // !!!".
  const std::string marker = ") (full) >";
  for (const std::string& line : vt::crlfLines("log.txt")) {
    const auto at = line.find(marker);
    // A line without the marker is kept with a '<no stamp> ' prefix rather than dropped, so it
    // makes any expectation fail visibly.
    messages.push_back(at == std::string::npos ? "<no stamp> " + line
                                               : line.substr(at + marker.size()));
  }
  return messages;
}

// An empty database named by the settings file; the client library is looked up before the
// member runs, so that log.txt holds only what the member writes.
class TableCreatorTest : public ::testing::Test {
 protected:
  // Runs before each test. It makes a new empty database in the fixture's temporary folder and
  // writes settings naming it, then performs the client library lookup.
  void SetUp() override {
    vt::createEmptyDatabase(db_);
    vt::writeSettings(db_);
    velmor::env::con_lib();
    // Removing the file after con_lib discards whatever the lookup wrote. The return value is
    // ignored, so a missing file does no harm.
    std::remove("log.txt");
  }

  // Runs one member by its procedure name on the fixture's Steps, which reports to window_ and
  // works on db_.
  void create(const std::string& procedure) { steps_.create(procedure); }

  // Forgets what earlier calls showed and wrote.
  void forget() {
    // Clears every recorded collection and removes log.txt, so the next call's output is compared
    // on its own. The database keeps its tables, generators and values.
    window_.events.clear();
    window_.lines.clear();
    window_.boxes.clear();
    std::remove("log.txt");
  }

  // Declared before db_, whose initializer asks this folder for a path. Members are initialized in
  // declaration order, so moving this line below db_ would use an unbuilt folder.
  vt::TempFolder folder_;
  std::string db_ = folder_.file("knjig.fdb");
  // Declared before steps_, which is built from window_ and db_, so both exist when steps_ is
  // constructed.
  vt::RecordingWindow window_;
  velmor::Steps steps_{window_, db_};
};

// Every test below runs once per MemberCase from memberCases, each on a fresh empty database.
class EveryMemberTest : public TableCreatorTest,
                        public ::testing::WithParamInterface<MemberCase> {};

// A first call on an empty database must leave the table, generator and trigger in place, with the
// generator at 1. It must also produce the exact column list, window events and log lines of the
// case.
TEST_P(EveryMemberTest, FirstCallCreatesTableGeneratorAndTriggerAndReportsThem) {
  const MemberCase& c = GetParam();
  create(c.procedure);

  EXPECT_TRUE(vt::relationExists(db_, c.table));
  EXPECT_TRUE(vt::generatorExists(db_, c.table + "_GEN"));
  EXPECT_TRUE(vt::triggerExists(db_, c.table + "_ID"));
  EXPECT_EQ(vt::generatorValue(db_, c.table + "_GEN"), 1);
  EXPECT_EQ(catalogueColumns(db_, c.table), c.columns);
  EXPECT_EQ(window_.events, c.firstEvents);
  EXPECT_EQ(logMessages(), c.firstLog);

  // The trigger numbers rows from the generator; an ID given by the caller stays.
  vt::exec(db_, "INSERT INTO " + c.table + " (ID) VALUES (0)");
  vt::exec(db_, "INSERT INTO " + c.table + " (ID) VALUES (NULL)");
  vt::exec(db_, "INSERT INTO " + c.table + " (ID) VALUES (50)");
  // With the generator at 1, ID 0 becomes 2 and NULL becomes 3, each taking the next value, while
  // 50 is kept. Ordering by ID makes the expected rows independent of the trigger's numbering
  // order.
  EXPECT_EQ(vt::rows(db_, "SELECT ID FROM " + c.table + " ORDER BY ID"),
            (std::vector<std::vector<std::string>>{{"2"}, {"3"}, {"50"}}));
}

// The second call must find everything already present. The generator, set to 40 beforehand, must
// still read 40, which shows it was neither recreated nor reset. The columns must be unchanged as
// well.
TEST_P(EveryMemberTest, SecondCallCreatesNothingAndWritesOnlyItsFixedLines) {
  const MemberCase& c = GetParam();
  create(c.procedure);
  // Any value other than 1 works here; 40 simply makes a recreated or reset generator detectable.
  vt::exec(db_, "SET GENERATOR " + c.table + "_GEN TO 40");
  forget();

  create(c.procedure);

  EXPECT_EQ(window_.events, c.againEvents);
  EXPECT_EQ(logMessages(), c.againLog);
  EXPECT_EQ(vt::generatorValue(db_, c.table + "_GEN"), 40);
  EXPECT_EQ(catalogueColumns(db_, c.table), c.columns);
}

// Test names come from the procedure names, e.g.
// TableCreators/EveryMemberTest.SecondCallCreatesNothingAndWritesOnlyItsFixedLines/crtracun. gtest
// needs them unique and made of letters, digits and underscores, which CRT_TR also meets.
INSTANTIATE_TEST_SUITE_P(TableCreators, EveryMemberTest, ::testing::ValuesIn(memberCases()),
                         [](const ::testing::TestParamInfo<MemberCase>& info) {
                           return info.param.procedure;
                         });

// crtracun and crtserial test only whether their table exists. Finding it, each writes its first
// line and stops, adding no column, generator or trigger.
TEST_F(TableCreatorTest, SelectProbeMembersLeaveAnExistingTableAlone) {
  // An empty table counts as present: neither generator nor trigger is looked for.
  vt::exec(db_, "CREATE TABLE RACUNI (ID INTEGER NOT NULL)");
  vt::exec(db_, "CREATE TABLE SERIAL (ID INTEGER NOT NULL)");

  create("crtracun");
  create("crtserial");

  EXPECT_EQ(window_.events, (std::vector<std::string>{"line:CrtRACUNI ", "line:Crtserial"}));
  EXPECT_FALSE(vt::generatorExists(db_, "RACUNI_GEN"));
  EXPECT_FALSE(vt::triggerExists(db_, "RACUNI_ID"));
  EXPECT_FALSE(vt::generatorExists(db_, "SERIAL_GEN"));
  EXPECT_FALSE(vt::triggerExists(db_, "SERIAL_ID"));
  // A single column shows that nothing was added to the existing RACUNI.
  EXPECT_EQ(vt::columns(db_, "RACUNI").size(), 1u);
}

// crtblagajna and crtavansref check generator and trigger apart from the table. A bare existing
// table therefore gets both, but gains no columns and no table-creation message. BLAGAJNA reports
// its two steps in the window, AVANSREF in the log.
TEST_F(TableCreatorTest, ExistingTableGetsOnlyItsMissingGeneratorAndTrigger) {
  vt::exec(db_, "CREATE TABLE BLAGAJNA (ID INTEGER NOT NULL)");
  vt::exec(db_, "CREATE TABLE AVANSREF (ID INTEGER NOT NULL)");

  create("crtblagajna");
  create("crtavansref");

  EXPECT_EQ(window_.events,
            (std::vector<std::string>{
                "line:Crtblagajna ", "line:GENERISANJE BLAGAJNA GENERATORA - KRAJ !!!",
                "line:GENERISANJE BLAGAJNA TRIGERA - KRAJ !!!", "line:crtavansref."}));
  EXPECT_EQ(logMessages(), (std::vector<std::string>{"GENERISANJE AVANSREF GENERATORA - KRAJ !!!",
                                                     "GENERISANJE AVANSREF - KRAJ !!!"}));
  EXPECT_EQ(vt::columns(db_, "BLAGAJNA").size(), 1u);
  // A generator made beside an existing table starts at 1, as it does on a full creation.
  EXPECT_EQ(vt::generatorValue(db_, "AVANSREF_GEN"), 1);
  EXPECT_TRUE(vt::triggerExists(db_, "AVANSREF_ID"));
}

// After the triggers are dropped and both generators are set to 40, a second call recreates only
// the triggers. crtprometr shows a trigger line; crtot01 writes no trigger line, only its usual
// addition lines.
TEST_F(TableCreatorTest, ExistingGeneratorKeepsItsValueWhenTheTriggerIsMissing) {
  create("crtprometr");
  create("crtot01");
  vt::exec(db_, "DROP TRIGGER PROMETR_ID");
  vt::exec(db_, "DROP TRIGGER OT01_ID");
  vt::exec(db_, "SET GENERATOR PROMETR_GEN TO 40");
  vt::exec(db_, "SET GENERATOR OT01_GEN TO 40");
  forget();

  create("crtprometr");
  create("crtot01");

  EXPECT_EQ(window_.events,
            concat({"line:CrtPROMETR ", "line:Triger PROMETR_ID napravljen ", "line:Crt OT01"},
                   ot01Additions()));
  EXPECT_EQ(vt::generatorValue(db_, "PROMETR_GEN"), 40);
  EXPECT_EQ(vt::generatorValue(db_, "OT01_GEN"), 40);
  vt::exec(db_, "INSERT INTO OT01 (ID) VALUES (0)");
  // The recreated trigger takes the generator from 40 to 41 for an ID of 0, proving it draws on
  // the existing generator.
  EXPECT_EQ(vt::value(db_, "SELECT ID FROM OT01"), "41");
}

// Here the generators exist at 40 while the tables do not. Both members create the table and its
// trigger and leave the generator's value alone. crtosr01 shows only its fixed line even then.
TEST_F(TableCreatorTest, GeneratorFirstMembersCreateTheTableBesideAnExistingGenerator) {
  vt::exec(db_, "CREATE GENERATOR PROMETLOG_GEN");
  vt::exec(db_, "SET GENERATOR PROMETLOG_GEN TO 40");
  vt::exec(db_, "CREATE GENERATOR OSR01_GEN");
  vt::exec(db_, "SET GENERATOR OSR01_GEN TO 40");

  create("crtprometlog");
  create("crtosr01");

  EXPECT_EQ(window_.events,
            (std::vector<std::string>{"line:CrtPROMETLOG ",
                                      "line:Tabela prometlog kreirana. Pokreni ponovo program.",
                                      "line:Crt OSR01"}));
  EXPECT_TRUE(vt::triggerExists(db_, "PROMETLOG_ID"));
  EXPECT_TRUE(vt::triggerExists(db_, "OSR01_ID"));
  EXPECT_EQ(vt::generatorValue(db_, "PROMETLOG_GEN"), 40);
  EXPECT_EQ(vt::generatorValue(db_, "OSR01_GEN"), 40);
}

// PAZAR exists with only ID and RB. crtpazar writes no creation line, reports the missing VRSTA in
// the window, and adds PRENOS through the logged ALTER. RB stays as it was, nullable and without a
// default.
TEST_F(TableCreatorTest, PazarWithoutVrstaAndPrenosGetsThemFromTheAdditions) {
  vt::exec(db_, "CREATE TABLE PAZAR (ID INTEGER DEFAULT 0 NOT NULL, RB INTEGER)");

  create("crtpazar");

  EXPECT_EQ(
      window_.events,
      (std::vector<std::string>{
          "line:CRTPAZAR  najbolji način...",
          "line:******  kreira pazar skroz korekno bez ikakave prijave *********",
          "line:Potrebno Dodavanje polja <vrsta> !", "line:PAZAR-PRENOS-INTEGER-0-NOT NULL"}));
  EXPECT_EQ(logMessages(),
            (std::vector<std::string>{
                "Tform2.addfield(ALTER TABLE PAZAR ADD PRENOS INTEGER DEFAULT 0 NOT NULL;)"}));
  // New columns follow the existing ones. The added VRSTA is NOT NULL with UTF8, unlike VRSTA in a
  // freshly created PAZAR per kPazarColumns.
  EXPECT_EQ(catalogueColumns(db_, "PAZAR"),
            (std::vector<std::string>{"ID INTEGER DEFAULT 0 NOT NULL", "RB INTEGER",
                                      "VRSTA VARCHAR(1) DEFAULT '0' NOT NULL UTF8",
                                      "PRENOS INTEGER DEFAULT 0 NOT NULL"}));
}

// OT01 exists with ID and a JMBG whose default '1' differs from the additions. crtot01 shows no
// message box because it made no table, and it leaves JMBG as it is. Each missing later column is
// added in the additions' order with the additions' defaults. One ALTER is logged per added
// column, and none for JMBG.
TEST_F(TableCreatorTest, Ot01WithoutItsLaterColumnsGetsThemWithTheAdditionsDefaults) {
  vt::exec(db_,
           "CREATE TABLE OT01 (ID INTEGER DEFAULT 0 NOT NULL, "
           "JMBG VARCHAR(15) DEFAULT '1' NOT NULL COLLATE UTF8)");

  create("crtot01");

  EXPECT_TRUE(window_.boxes.empty());
  EXPECT_EQ(
      catalogueColumns(db_, "OT01"),
      (std::vector<std::string>{
          "ID INTEGER DEFAULT 0 NOT NULL", "JMBG VARCHAR(15) DEFAULT '1' NOT NULL UTF8",
          "MESTOOT VARCHAR(80) DEFAULT 'Vudedazi' NOT NULL UTF8",
          "BRGAZ VARCHAR(25) DEFAULT '0' NOT NULL UTF8", "TR VARCHAR(30) DEFAULT '0' NOT NULL UTF8",
          "ADRK VARCHAR(70) DEFAULT '0' NOT NULL UTF8",
          "BRPK VARCHAR(6) DEFAULT '16000' NOT NULL UTF8",
          "MESK VARCHAR(20) DEFAULT '16000' NOT NULL UTF8"}));
  EXPECT_EQ(
      logMessages(),
      (std::vector<std::string>{
          "Tform2.addfield(ALTER TABLE OT01 ADD MESTOOT varchar(80) DEFAULT 'Vudedazi' NOT NULL "
          "COLLATE UTF8;)",
          "Tform2.addfield(ALTER TABLE OT01 ADD BRGAZ varchar(25) DEFAULT '0' NOT NULL COLLATE "
          "UTF8;)",
          "Tform2.addfield(ALTER TABLE OT01 ADD TR varchar(30) DEFAULT '0' NOT NULL COLLATE UTF8;)",
          "Tform2.addfield(ALTER TABLE OT01 ADD ADRK varchar(70) DEFAULT '0' NOT NULL COLLATE "
          "UTF8;)",
          "Tform2.addfield(ALTER TABLE OT01 ADD BRPK varchar(6) DEFAULT '16000' NOT NULL COLLATE "
          "UTF8;)",
          "Tform2.addfield(ALTER TABLE OT01 ADD MESK varchar(20) DEFAULT '16000' NOT NULL COLLATE "
          "UTF8;)"}));
}

TEST_F(TableCreatorTest, Pk1SumsItsAmountColumns) {
  create("crtpk1");
  // The values make each sum distinct: A8 = 1+2+3+4+5+6 = 21, A16 = A12+A14+A15 = 10+20+30 = 60,
  // and A20 = A12+A17+A18+A19 = 10+40+50+60 = 160. Columns outside every sum hold 1000, so wrongly
  // including one shifts a result by at least 1000.
  vt::exec(db_,
           "INSERT INTO PK1 (ID, A4A, A4B, A5, A6A, A6B, A7, A9, A10, A11, A12, A13, A14, A15, "
           "A17, A18, A19, A21A, A21B) VALUES (0, 1, 2, 3, 4, 5, 6, 1000, 1000, 1000, 10, 1000, "
           "20, 30, 40, 50, 60, 1000, 1000)");
  // The computed results come back as text with two decimals.
  EXPECT_EQ(vt::rows(db_, "SELECT A8, A16, A20 FROM PK1"),
            (std::vector<std::vector<std::string>>{{"21.00", "60.00", "160.00"}}));
}

// Each row below names only ID, so every other column takes its default.
TEST_F(TableCreatorTest, RowsNamingOnlyTheirIdTakeTheTextDefaults) {
  create("crtxmlref");
  create("crtavansref");
  create("crtjob");
  create("crtfnalog");
  for (const char* table : {"XMLREF", "AVANSREF", "JOB", "FNALOG"}) {
    vt::exec(db_, std::string("INSERT INTO ") + table + " (ID) VALUES (0)");
  }
  // Wrapping a value in '<' and '>' makes its edge spaces visible; ISPORUKA_ULICA keeps the space
  // at its end.
  EXPECT_EQ(vt::rows(db_,
                     "SELECT '<' || ISPORUKA_ULICA || '>', ISPORUKA_GRAD, ISPORUKA_BRPOST, "
                     "ISPORUKA_OBJEKAT FROM XMLREF"),
            (std::vector<std::vector<std::string>>{{"<BULEVAR >", "VUDEDAZI", "16000", "Market"}}));
  // Zero lengths show that the AVANSREF defaults are empty strings, not a space.
  EXPECT_EQ(vt::rows(db_,
                     "SELECT CHAR_LENGTH(AVANS_REFFAK), CHAR_LENGTH(AVANS_REFAV), "
                     "CHAR_LENGTH(AVANS_REFSIFART) FROM AVANSREF"),
            (std::vector<std::vector<std::string>>{{"0", "0", "0"}}));
  EXPECT_EQ(vt::rows(db_, "SELECT USERNAME, JOBENTRY, JOBOUT FROM JOB"),
            (std::vector<std::vector<std::string>>{{"Ghost", "00:00:00", "00:00:00"}}));
  // VD and KON each default to a single space, shown as '< >', while BN defaults to '.'.
  EXPECT_EQ(vt::rows(db_, "SELECT BN, '<' || VD || '>', '<' || KON || '>' FROM FNALOG"),
            (std::vector<std::vector<std::string>>{{".", "< >", "< >"}}));
  // FNALOG leaves amounts, account and inventory number nullable, not its description.
  vt::exec(db_, "INSERT INTO FNALOG (ID, DUG, KON, INVBR) VALUES (7, NULL, NULL, NULL)");
  EXPECT_THROW(vt::exec(db_, "INSERT INTO FNALOG (ID, OPIS) VALUES (8, NULL)"), std::exception);
}

// The members run beside the application's other tables, twice, as the upgrade runs them on
// every start.
TEST(TableCreatorsOnTheApplicationsDatabase, CreateWhatIsMissingOnceAndThenNothing) {
  // Same preparation as TableCreatorTest, but on the fixture database holding the application's
  // other tables, so the members must work beside them.
  vt::TempFolder folder;
  const std::string db = folder.file("knjig.fdb");
  vt::createFixtureDatabase(db);
  vt::writeSettings(db);
  velmor::env::con_lib();
  std::remove("log.txt");
  vt::RecordingWindow window;
  velmor::Steps steps(window, db);

  // The expected outputs are each case's outputs joined in memberCases order. This assumes the
  // fixture lacks all these tables and that each member reports here exactly as it does on an
  // empty database.
  std::vector<std::string> expectedEvents, expectedLog, againEvents, againLog;
  for (const MemberCase& c : memberCases()) {
    expectedEvents = concat(expectedEvents, c.firstEvents);
    expectedLog = concat(expectedLog, c.firstLog);
    againEvents = concat(againEvents, c.againEvents);
    againLog = concat(againLog, c.againLog);
  }
  // Runs every member in case order, then crtvsef. VsefDoesNothing shows that crtvsef adds no
  // output, so it has no share in the expectations.
  auto runAll = [&] {
    for (const MemberCase& c : memberCases()) steps.create(c.procedure);
    steps.create("crtvsef");
  };

  runAll();
  EXPECT_EQ(window.events, expectedEvents);
  EXPECT_EQ(logMessages(), expectedLog);
  for (const MemberCase& c : memberCases()) {
    // Streaming the table name labels any failure with the table it concerns.
    EXPECT_TRUE(vt::relationExists(db, c.table)) << c.table;
    EXPECT_EQ(vt::generatorValue(db, c.table + "_GEN"), 1) << c.table;
    EXPECT_TRUE(vt::triggerExists(db, c.table + "_ID")) << c.table;
  }

  // Only the events are cleared, because only events and the log are compared afterwards. The
  // database keeps the first run's objects, so the second run finds everything present.
  window.events.clear();
  std::remove("log.txt");
  runAll();
  // The second run must repeat only the fixed lines, as given in each case's again fields.
  EXPECT_EQ(window.events, againEvents);
  EXPECT_EQ(logMessages(), againLog);
}

// crtvsef, called twice, shows nothing, writes no log.txt and creates no table. RDB$SYSTEM_FLAG =
// 0 counts only relations that are not system relations.
TEST_F(TableCreatorTest, VsefDoesNothing) {
  create("crtvsef");
  create("crtvsef");
  EXPECT_TRUE(window_.events.empty());
  EXPECT_FALSE(vt::fileExists("log.txt"));
  EXPECT_EQ(vt::value(db_, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0"), "0");
}

}  // namespace
