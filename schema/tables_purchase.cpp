/*
 * Describes the three purchase and fixed-asset tables, OT01, OSR01 and OTKEP, for the upgrade, and
 * purchaseTables returns them in that order. All three use the same creation settings:
 * SharedConnection order, one connection, the second text set and a commit after the trigger. OT01
 * is the only one that sets a table line, which it sends to the Box sink rather than the List sink
 * used by the point-of-sale tables. OT01 is also the only one with further steps, which add
 * columns to a table that an older version made.
 */
#include "schema/steps.h"
#include "schema/table_builders.h"
#include "schema/tables.h"

namespace velmor {
namespace {

// OT01 has 36 columns; the last seven, from MESTOOT to MESK, are the ones the further steps add to
// an older table.
TableMember crtot01() {
  TableMember m;
  m.procedure = "crtot01";
  m.table = "OT01";
  m.order = CreationOrder::SharedConnection;
  m.connections = 1;
  m.textSet = TextSet::Second;
  m.commitAfterTrigger = true;
  m.startLine = "Crt OT01";
  // Only OT01 among the three logs a table line, and that line goes to the Box sink.
  m.tableLine = {Sink::Box, shortTableLine("OT01")};
  m.columns = {
      notNullUtf8("BRDOK", "VARCHAR(10)", "'0'"),
      notNullUtf8("SIFPOLJ", "VARCHAR(10)", "'0'"),
      notNullUtf8("SIFOTK", "VARCHAR(10)", "'0'"),
      notNullUtf8("SIFOBJ", "VARCHAR(10)", "'09'"),
      notNull("DATPRIJEMA", "Date", "'01.01.2000'"),
      notNullUtf8("SIFART", "VARCHAR(10)", "''"),
      notNullUtf8("SIFAMB", "VARCHAR(10)", "''"),
      notNull("KOLART", "NUMERIC(18,3)", "0"),
      notNull("CENA", "NUMERIC(18,2)", "0"),
      notNull("IZNOS", "NUMERIC(18,2)", "0"),
      notNull("KOREKCIJA", "NUMERIC(18,2)", "0"),
      notNull("KOLAMB", "NUMERIC(18,0)", "0"),
      notNullUtf8("KLASA", "VARCHAR(10)", "''"),
      notNullUtf8("NAZART", "VARCHAR(50)", "''"),
      notNullUtf8("NAZPOLJ", "VARCHAR(50)", "''"),
      notNullUtf8("NAZOTK", "VARCHAR(50)", "''"),
      notNull("DATUNOSA", "Date", "'01.01.2000'"),
      notNull("IZNPDV", "NUMERIC(18,2)", "0"),
      notNull("ZAISPLATU", "NUMERIC(18,2)", "0"),
      notNull("PRIMLJENO", "INTEGER", "0"),
      notNull("ISPLACENO", "INTEGER", "0"),
      notNullUtf8("SIFAMB1", "VARCHAR(10)", "''"),
      notNullUtf8("SIFAMB2", "VARCHAR(10)", "''"),
      notNullUtf8("SIFAMB3", "VARCHAR(10)", "''"),
      notNull("KOLAMB1", "NUMERIC(18,0)", "0"),
      notNull("KOLAMB2", "NUMERIC(18,0)", "0"),
      notNull("KOLAMB3", "NUMERIC(18,0)", "0"),
      notNull("POSLATO", "INTEGER", "0"),
      notNull("PIB", "INTEGER", "0"),
      notNullUtf8("MESTOOT", "VARCHAR(80)", "'Vudedazi'"),
      notNullUtf8("JMBG", "VARCHAR(15)", "'0'"),
      notNullUtf8("BRGAZ", "VARCHAR(25)", "'0'"),
      notNullUtf8("TR", "VARCHAR(30)", "'0'"),
      notNullUtf8("ADRK", "VARCHAR(70)", "'Vudedazi'"),
      notNullUtf8("BRPK", "VARCHAR(6)", "'16000'"),
      notNullUtf8("MESK", "VARCHAR(20)", "'.'"),
  };
  // Older OT01 tables lack the farmer's address and payment columns. ADRK and MESK get other
  // defaults here than in the CREATE TABLE statement.
  m.further = [](Steps& steps) {
    // The seven calls follow the order of the column list above, MESTOOT through MESK, and each
    // adds a NOT NULL text column with the UTF8 collation.
    steps.addfields("OT01", "MESTOOT", "varchar(80)", "'Vudedazi'", "NOT NULL COLLATE UTF8");
    steps.addfields("OT01", "JMBG", "varchar(15)", "'0'", "NOT NULL COLLATE UTF8");
    steps.addfields("OT01", "BRGAZ", "varchar(25)", "'0'", "NOT NULL COLLATE UTF8");
    steps.addfields("OT01", "TR", "varchar(30)", "'0'", "NOT NULL COLLATE UTF8");
    steps.addfields("OT01", "ADRK", "varchar(70)", "'0'", "NOT NULL COLLATE UTF8");
    steps.addfields("OT01", "BRPK", "varchar(6)", "'16000'", "NOT NULL COLLATE UTF8");
    steps.addfields("OT01", "MESK", "varchar(20)", "'16000'", "NOT NULL COLLATE UTF8");
  };
  return m;
}

// OSR01 holds 22 columns, sets no log line besides the start line and has no further steps, so an
// older OSR01 gains no columns here.
TableMember crtosr01() {
  TableMember m;
  m.procedure = "crtosr01";
  m.table = "OSR01";
  m.order = CreationOrder::SharedConnection;
  m.connections = 1;
  m.textSet = TextSet::Second;
  m.commitAfterTrigger = true;
  m.startLine = "Crt OSR01";
  m.columns = {
      notNullUtf8("INVBR", "VARCHAR(10)", "'0'"),
      notNullUtf8("KONTO", "VARCHAR(10)", "'0230'"),
      notNullUtf8("NAZIV", "VARCHAR(50)", "'.'"),
      notNullUtf8("TEMELJNICA", "VARCHAR(50)", "'.'"),
      notNullUtf8("OPIS", "VARCHAR(50)", "'.'"),
      notNullUtf8("OAGRUPA", "VARCHAR(10)", "''"),
      notNull("OASTOPA", "NUMERIC(18,2)", "0"),
      notNullUtf8("NOMENKLATURA", "VARCHAR(20)", "''"),
      notNullUtf8("OJ", "VARCHAR(10)", "''"),
      notNullUtf8("LOKACIJA", "VARCHAR(50)", "''"),
      notNull("DATN", "Date", "'01.01.2000'"),
      notNull("DATU", "Date", "'01.01.2000'"),
      notNull("OA", "INTEGER", "0"),
      notNull("ASI", "INTEGER", "0"),
      notNull("AMORT", "NUMERIC(18,2)", "0"),
      notNull("REVAL", "NUMERIC(18,2)", "0"),
      notNull("NABVR", "NUMERIC(18,2)", "0"),
      notNull("OTPIS", "NUMERIC(18,2)", "0"),
      notNullUtf8("SERIAL", "VARCHAR(50)", "''"),
      notNullUtf8("IDPROIZV", "VARCHAR(50)", "''"),
      notNullUtf8("REG", "VARCHAR(50)", "''"),
      notNullUtf8("KM", "VARCHAR(50)", "''"),
  };
  return m;
}

TableMember crtotKEP() {
  TableMember m;
  // The procedure name is written in mixed case while the table is OTKEP; the table has eight
  // columns and no further steps.
  m.procedure = "crtotKEP";
  m.table = "OTKEP";
  m.order = CreationOrder::SharedConnection;
  m.connections = 1;
  m.textSet = TextSet::Second;
  m.commitAfterTrigger = true;
  m.startLine = "Crt OT KEP";
  m.columns = {
      notNull("RBR", "INTEGER", "0"),
      notNull("DATUMD", "Date", "'01.01.2000'"),
      notNullUtf8("OPIS", "VARCHAR(70)", "'0'"),
      notNull("ZAD", "NUMERIC(18,2)", "0"),
      notNull("RAZ", "NUMERIC(18,2)", "0"),
      notNull("UPL", "NUMERIC(18,2)", "0"),
      notNull("POSLATO", "INTEGER", "0"),
      notNull("PIB", "INTEGER", "0"),
  };
  return m;
}

}  // namespace

// Each call builds a fresh member, so the returned vector holds independent members.
std::vector<TableMember> purchaseTables() { return {crtot01(), crtosr01(), crtotKEP()}; }

}  // namespace velmor
