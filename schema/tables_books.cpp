/*
 * Describes the seven bookkeeping table creators as TableMember values, which are plain data for
 * the table-creation family. Five start from catalogueMember and then override single fields, such
 * as the connection count. crtfnalog and crtfnref fill the member by hand, because their order,
 * connection count or lines differ from that default. bookkeepingTables collects them into one
 * vector.
 */
#include "schema/table_builders.h"
#include "schema/tables.h"

namespace velmor {
namespace {

TableMember crtblagajna() {
  TableMember m = catalogueMember("crtblagajna", "BLAGAJNA", "Crtblagajna ", Sink::List);
  m.connections = 3;  // the table, the generator and the trigger each on its own
  // Defaults are SQL literals: text and date defaults carry their own single quotes, and numeric
  // ones do not.
  m.columns = {
      notNull("RBR", "INTEGER", "0"),
      notNull("DATUM", "DATE", "'TODAY'"),
      notNullUtf8("VD", "VARCHAR(3)", "'BLG'"),
      notNullUtf8("BD", "VARCHAR(13)", "'.'"),
      notNull("UPLATA", "NUMERIC(18,2)", "0"),
      notNull("ISPLATA", "NUMERIC(18,2)", "0"),
      notNullUtf8("KONTOBLAG", "VARCHAR(7)", "'2430'"),
      notNullUtf8("KONTOSVRHA", "VARCHAR(7)", "'2040'"),
      notNullUtf8("SIFKOM", "VARCHAR(10)", "'0000000'"),
      notNull("IZMENA", "INTEGER", "0"),
      notNullUtf8("BN", "VARCHAR(10)", "'.'"),
      notNullUtf8("OPIS", "VARCHAR(50)", "'.'"),
  };
  return m;
}

TableMember crtknjigairt() {
  TableMember m = catalogueMember("crtknjigairt", "KNJIGAIRT", "CrtKNJIGAIRT ", Sink::List);
  // The first seven columns, RB through JMBGPIB, are identical to KNJIGAPRT's. Every column after
  // them is NUMERIC(18,2) NOT NULL with a default of 0.
  m.columns = {
      notNull("RB", "INTEGER", "0"),
      notNull("DKNJIZ", "DATE", "'TODAY'"),
      notNullUtf8("BRRN", "VARCHAR(20)", "'0'"),
      notNull("DRAC", "DATE", "'TODAY'"),
      notNullUtf8("NAZKOM", "VARCHAR(100)", "'.'"),
      notNullUtf8("SEDISTE", "VARCHAR(50)", "'.'"),
      notNullUtf8("JMBGPIB", "VARCHAR(20)", "'0'"),
      notNull("UKUPNO", "NUMERIC(18,2)", "0"),
      notNull("OSLOB", "NUMERIC(18,2)", "0"),
      notNull("CL2425", "NUMERIC(18,2)", "0"),
      notNull("IZSAPDV", "NUMERIC(18,2)", "0"),
      notNull("IZBEZPDV", "NUMERIC(18,2)", "0"),
      notNull("PDV20", "NUMERIC(18,2)", "0"),
      notNull("OSN20", "NUMERIC(18,2)", "0"),
      notNull("PDV10", "NUMERIC(18,2)", "0"),
      notNull("OSN10", "NUMERIC(18,2)", "0"),
      notNull("UKPROM", "NUMERIC(18,2)", "0"),
      notNull("UKPROMSA", "NUMERIC(18,2)", "0"),
  };
  return m;
}

TableMember crtknjigaprt() {
  // This member has the same catalogue settings as crtknjigairt, with its own start line and
  // table. The two tables differ only in the amount columns after JMBGPIB.
  TableMember m = catalogueMember("crtknjigaprt", "KNJIGAPRT", "CrtKNJIGAPRT ", Sink::List);
  m.columns = {
      notNull("RB", "INTEGER", "0"),
      notNull("DKNJIZ", "DATE", "'TODAY'"),
      notNullUtf8("BRRN", "VARCHAR(20)", "'0'"),
      notNull("DRAC", "DATE", "'TODAY'"),
      notNullUtf8("NAZKOM", "VARCHAR(100)", "'.'"),
      notNullUtf8("SEDISTE", "VARCHAR(50)", "'.'"),
      notNullUtf8("JMBGPIB", "VARCHAR(20)", "'0'"),
      notNull("UKUPNO", "NUMERIC(18,2)", "0"),
      notNull("OSLOB", "NUMERIC(18,2)", "0"),
      notNull("UVBEZPDV", "NUMERIC(18,2)", "0"),
      notNull("PDVODBIT", "NUMERIC(18,2)", "0"),
      notNull("OSN20", "NUMERIC(18,2)", "0"),
      notNull("OSN10", "NUMERIC(18,2)", "0"),
      notNull("OSN5", "NUMERIC(18,2)", "0"),
      notNull("VANPDV", "NUMERIC(18,2)", "0"),
      notNull("UKPRETPDV", "NUMERIC(18,2)", "0"),
      notNull("PDVNEODBIT", "NUMERIC(18,2)", "0"),
      notNull("PPDV20", "NUMERIC(18,2)", "0"),
      notNull("PPDV10", "NUMERIC(18,2)", "0"),
      notNull("PPDV5", "NUMERIC(18,2)", "0"),
  };
  return m;
}

TableMember crtpk1() {
  TableMember m = catalogueMember("crtpk1", "PK1", "CrtPK1 ", Sink::List);
  // A8, A16 and A20 are computed columns and have no type or default. Each one follows the last
  // column it reads. Their lowercase names match the uppercase columns because unquoted SQL
  // identifiers ignore case. With A12=100, A17=10, A18=5 and A19=0, A20 is 115.
  m.columns = {
      notNull("A1", "INTEGER", "0"),           notNull("A2", "DATE", "'2000-01-01'"),
      notNullUtf8("A3", "VARCHAR(50)", "'.'"), notNull("A4A", "Numeric(18,2)", "0"),
      notNull("A4b", "Numeric(18,2)", "0"),    notNull("A5", "NUMERIC(18,2)", "0"),
      notNull("A6A", "Numeric(18,2)", "0"),    notNull("A6b", "Numeric(18,2)", "0"),
      notNull("A7", "NUMERIC(18,2)", "0"),     computed("A8", "(a4a+a4b+a5+a6a+a6b+a7)"),
      notNull("A9", "NUMERIC(18,2)", "0"),     notNull("A10", "NUMERIC(18,2)", "0"),
      notNull("A11", "NUMERIC(18,2)", "0"),    notNull("A12", "NUMERIC(18,2)", "0"),
      notNull("A13", "NUMERIC(18,2)", "0"),    notNull("A14", "NUMERIC(18,2)", "0"),
      notNull("A15", "NUMERIC(18,2)", "0"),    computed("A16", "(a12+a14+a15)"),
      notNull("A17", "NUMERIC(18,2)", "0"),    notNull("A18", "NUMERIC(18,2)", "0"),
      notNull("A19", "NUMERIC(18,2)", "0"),    computed("A20", "( a12+a17+a18+a19 )"),
      notNull("A21A", "NUMERIC(18,2)", "0"),   notNull("A21B", "NUMERIC(18,2)", "0"),
      notNullUtf8("X", "VARCHAR(1)", "'.'"),   notNullUtf8("BRDOK", "VARCHAR(10)", "'.'"),
      notNullUtf8("BN", "VARCHAR(10)", "'0'"),
  };
  return m;
}

TableMember crtfnalog() {
  // Filled by hand because it needs SharedConnection order on one connection with a reconnect
  // before the trigger, which catalogueMember does not set. No table, generator or trigger line is
  // set either.
  TableMember m;
  m.procedure = "crtfnalog";
  m.table = "FNALOG";
  m.order = CreationOrder::SharedConnection;
  m.connections = 1;
  m.reconnectBeforeTrigger = true;
  m.textSet = TextSet::First;
  m.commitAfterTable = true;
  m.startLine = "Crt FNALOG ";
  // Most columns here may be null. DAT, VALUTA, DATK and OPIS through LOCK are NOT NULL, and no
  // column has UTF8 collation.
  m.columns = {
      nullable("BN", "Varchar(10)", "'.'"),    nullable("VD", "Varchar(3)", "' '"),
      nullable("BD", "Varchar(20)", "' '"),    notNull("DAT", "Date", "'2000-01-01'"),
      nullable("DUG", "Numeric(18,2)", "0"),   nullable("POT", "Numeric(18,2)", "0"),
      nullable("KON", "Varchar(7)", "' '"),    nullable("OJ", "Varchar(10)", "' '"),
      nullable("SIF", "Varchar(10)", "' '"),   notNull("VALUTA", "Date", "'2000-01-01'"),
      nullable("RKSDAT", "INTEGER", "0"),      notNull("DATK", "Date", "'2000-01-01'"),
      nullable("VRSTA", "Varchar(10)", "' '"), nullable("BRDOK", "Varchar(10)", "' '"),
      notNull("OPIS", "Varchar(70)", "'.'"),   notNull("REDBR", "Integer", "0"),
      notNull("OK", "Integer", "0"),           notNull("SALDO", "Numeric(18,2)", "0"),
      notNull("BRDN", "Integer", "0"),         notNull("LOCK", "Integer", "0"),
      nullable("INVBR", "Varchar(10)", "'0'"),
  };
  return m;
}

TableMember crt_tr() {
  // Lines go to the file, and TriggerWord::Without drops TRIGERA, so the trigger line reads
  // "GENERISANJE TR - KRAJ !!!". The procedure name is the uppercase "CRT_TR", unlike the other
  // creators here.
  TableMember m = catalogueMember("CRT_TR", "TR", "crt_TR.", Sink::File, TriggerWord::Without);
  m.columns = {
      notNullUtf8("BTR", "VARCHAR(20)", "'0'"),
      notNull("DATK", "DATE", "'2000-01-01'"),
      notNull("DATUM", "DATE", "'2000-01-01'"),
      notNullUtf8("KONTO", "VARCHAR(7)", "'4350'"),
      notNullUtf8("SIFKOM", "VARCHAR(20)", "'0000000'"),
      notNullUtf8("BD", "VARCHAR(20)", "'0'"),
      notNull("IZNRN", "NUMERIC(12,2)", "0"),
      notNullUtf8("KONTOTR", "VARCHAR(7)", "'5000'"),
      notNull("IZNPDV20", "NUMERIC(12,2)", "0"),
      notNull("IZNPDV10", "NUMERIC(12,2)", "0"),
      notNull("IZNPDV8", "NUMERIC(12,2)", "0"),
      notNull("IZNPDV20N", "NUMERIC(12,2)", "0"),
      notNull("IZNPDV10N", "NUMERIC(12,2)", "0"),
      notNull("VALUTA", "DATE", "'2000-01-01'"),
      notNullUtf8("OPIS", "VARCHAR(50)", "'.'"),
      notNullUtf8("OPERATER", "VARCHAR(20)", "'0'"),
      notNullUtf8("PASS", "VARCHAR(20)", "'0'"),
      notNullUtf8("VRSTA", "VARCHAR(10)", "'0'"),
  };
  return m;
}

TableMember crtfnref() {
  // Catalogue order like the others, but with one connection and no long lines. It writes the
  // single fixed line "Tform1.crtfnref." to the file, placed after the query. Its start line has
  // no trailing space or dot.
  TableMember m;
  m.procedure = "crtfnref";
  m.table = "FNREF";
  m.order = CreationOrder::Catalogue;
  m.connections = 1;
  m.textSet = TextSet::First;
  m.commitAfterTable = true;
  m.startLine = "crtfnref";
  m.fixedLine = {Sink::File, "Tform1.crtfnref."};
  m.fixedPlace = TableMember::FixedPlace::AfterQuery;
  // BD is Char(20), so stored values are padded with spaces to 20 characters, unlike the VARCHAR
  // BD columns in the other tables.
  m.columns = {
      notNullUtf8("BRDOK", "VARCHAR(10)", "'0'"), nullable("BD", "Char(20)", "' '"),
      nullable("DUG", "Numeric(18,2)", "0"),      nullable("POT", "Numeric(18,2)", "0"),
      nullable("KON", "Varchar(7)", "' '"),       nullable("SIF", "Varchar(10)", "' '"),
  };
  return m;
}

}  // namespace

// Returns the seven members in declaration order, built anew on each call.
std::vector<TableMember> bookkeepingTables() {
  return {crtblagajna(), crtknjigairt(), crtknjigaprt(), crtpk1(),
          crtfnalog(),   crt_tr(),       crtfnref()};
}

}  // namespace velmor
