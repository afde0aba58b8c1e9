// The payroll tables: employees, the payroll list, contracts, payroll runs, payment orders,
// calculation coefficients and working-hours records. Each creator writes only its start line.
#include "schema/tables.h"

namespace velmor {
namespace {

// Does what notNull in table_builders.h does: a NOT NULL column with a default and no collation.
// Every payroll column comes from this or from utf8Column, so no column here is nullable or
// computed.
ColumnDef column(std::string name, std::string type, std::string defaultValue) {
  ColumnDef c;
  c.name = std::move(name);
  c.type = std::move(type);
  c.defaultValue = std::move(defaultValue);
  c.notNull = true;
  return c;
}

// Adds COLLATE UTF8 to a column. Text columns built with column instead, such as ORGJED in RADNICI
// and ZIR through PNB22 in LD22PD, stay without the collation.
ColumnDef utf8Column(std::string name, std::string type, std::string defaultValue) {
  ColumnDef c = column(std::move(name), std::move(type), std::move(defaultValue));
  c.collateUtf8 = true;
  return c;
}

// Gives all seven payroll members the same settings: SharedConnection order on one connection, the
// second text set and commitAfterTrigger, while commitAfterTable is left at its default. No table,
// generator, trigger or closing line is set, so the member carries only its start line.
TableMember payrollMember(std::string procedure, std::string table,
                          std::vector<ColumnDef> columns) {
  TableMember m;
  m.procedure = std::move(procedure);
  // The start line reads table before the next line moves it into the member. If the two lines
  // were swapped, it would read a moved-from string, whose contents are unspecified. For "RADNICI"
  // it gives "Crt RADNICI", with no trailing space.
  m.startLine = "Crt " + table;
  m.table = std::move(table);
  m.order = CreationOrder::SharedConnection;
  m.connections = 1;
  m.textSet = TextSet::Second;
  m.commitAfterTrigger = true;
  // The column list is moved in rather than copied.
  m.columns = std::move(columns);
  return m;
}

// Twenty columns, whose text defaults fit their widths; for example, TRACUN's
// '000-0000000000000-00' is exactly 20 characters for VARCHAR(20). UGOVOR with its '001' default,
// and JMBG as VARCHAR(13) with 'JMBG', match RADNIKUG. SIFRAD and IMERAD have the same types in
// SPISAK and RV.
std::vector<ColumnDef> radniciColumns() {
  return {
      column("ORGJED", "VARCHAR(4)", "'01'"),
      column("SIFRAD", "INTEGER", "0"),
      utf8Column("IMERAD", "VARCHAR(30)", "'IME I PREZIME RADNIKA'"),
      utf8Column("IME", "VARCHAR(30)", "'IME'"),
      utf8Column("PREZIME", "VARCHAR(30)", "'PREZIME'"),
      utf8Column("ULIBR", "VARCHAR(25)", "'ULICA I BROJ'"),
      utf8Column("MESTO", "VARCHAR(20)", "'MESTO'"),
      utf8Column("POLRAD", "VARCHAR(1)", "'1'"),
      utf8Column("JMBG", "VARCHAR(13)", "'JMBG'"),
      column("STRUC", "INTEGER", "4"),
      utf8Column("STAZ", "VARCHAR(6)", "'0'"),
      column("DATD", "DATE", "'TODAY'"),
      utf8Column("SIFOPR", "VARCHAR(3)", "'058'"),
      utf8Column("SIFOPZ", "VARCHAR(3)", "'058'"),
      utf8Column("TRACUN", "VARCHAR(20)", "'000-0000000000000-00'"),
      utf8Column("TPARTIJA", "VARCHAR(20)", "'-'"),
      column("TRACUNPROC", "NUMERIC(18,2)", "0"),
      column("INVALID", "INTEGER", "0"),
      utf8Column("UGOVOR", "VARCHAR(10)", "'001'"),
      column("DATUGOVOR", "DATE", "'TODAY'"),
  };
}

// The widest column list. Its text columns are SP, OJ, IMERAD, JMBG, NAZIVRM, S1 to S4, SP1 to
// SP3, TR1 and TRACUN, all with UTF8 collation. Every other column is an INTEGER or NUMERIC with a
// default of 0, except KOEF, whose default is 1. BRBON alone is NUMERIC(18,0); the other numerics
// are NUMERIC(18,2). TRACUN here is VARCHAR(30) with default '.', unlike RADNICI's VARCHAR(20)
// pattern. JMBG defaults to '0' rather than 'JMBG'.
std::vector<ColumnDef> spisakColumns() {
  return {
      utf8Column("SP", "VARCHAR(2)", "'01'"),
      utf8Column("OJ", "VARCHAR(4)", "'01'"),
      column("BROJISP", "INTEGER", "0"),
      column("SIFRAD", "INTEGER", "0"),
      utf8Column("IMERAD", "VARCHAR(30)", "'.'"),
      column("GODMES", "INTEGER", "0"),
      column("RBR", "INTEGER", "0"),
      column("SIFRM", "INTEGER", "0"),
      column("VRBOD", "NUMERIC(18,2)", "0"),
      column("BODCAS", "NUMERIC(18,2)", "0"),
      column("REDRAD", "NUMERIC(18,2)", "0"),
      column("PRORAD", "NUMERIC(18,2)", "0"),
      column("RADDRP", "NUMERIC(18,2)", "0"),
      column("NOCRAD", "NUMERIC(18,2)", "0"),
      column("UVELD", "NUMERIC(18,2)", "0"),
      column("IZNRR", "NUMERIC(18,2)", "0"),
      column("IZNPR", "NUMERIC(18,2)", "0"),
      column("IZNRDP", "NUMERIC(18,2)", "0"),
      column("IZNNR", "NUMERIC(18,2)", "0"),
      column("IZNUV", "NUMERIC(18,2)", "0"),
      column("KORIS", "NUMERIC(18,2)", "0"),
      column("STIM", "NUMERIC(18,2)", "0"),
      column("IZNSTI", "NUMERIC(18,2)", "0"),
      column("GSTM", "NUMERIC(18,2)", "0"),
      column("IZNGST", "NUMERIC(18,2)", "0"),
      column("PMR", "NUMERIC(18,2)", "0"),
      column("IZNMR", "NUMERIC(18,2)", "0"),
      column("OSTVRV", "NUMERIC(18,2)", "0"),
      column("OSTVLD", "NUMERIC(18,2)", "0"),
      column("GO", "NUMERIC(18,2)", "0"),
      column("DP", "NUMERIC(18,2)", "0"),
      column("PO", "NUMERIC(18,2)", "0"),
      column("VV", "NUMERIC(18,2)", "0"),
      column("ONAK", "NUMERIC(18,2)", "0"),
      column("BPR", "NUMERIC(18,2)", "0"),
      column("SUS", "NUMERIC(18,2)", "0"),
      column("BOL", "NUMERIC(18,2)", "0"),
      column("SOBOL", "NUMERIC(18,2)", "0"),
      column("BOLPOR", "NUMERIC(18,2)", "0"),
      column("NPO", "NUMERIC(18,2)", "0"),
      column("VRENAK", "NUMERIC(18,2)", "0"),
      column("IZNGO", "NUMERIC(18,2)", "0"),
      column("IZNDP", "NUMERIC(18,2)", "0"),
      column("IZNPO", "NUMERIC(18,2)", "0"),
      column("IZNVV", "NUMERIC(18,2)", "0"),
      column("IZNON", "NUMERIC(18,2)", "0"),
      column("IZNBPR", "NUMERIC(18,2)", "0"),
      column("IZNSUS", "NUMERIC(18,2)", "0"),
      column("IZNBOL", "NUMERIC(18,2)", "0"),
      column("IZNNAK", "NUMERIC(18,2)", "0"),
      column("BRUTLD", "NUMERIC(18,2)", "0"),
      column("BRUTOA", "NUMERIC(18,2)", "0"),
      column("APOREZ", "NUMERIC(18,2)", "0"),
      column("AMANJE", "NUMERIC(18,2)", "0"),
      column("ADOPRI", "NUMERIC(18,2)", "0"),
      column("ANETO", "NUMERIC(18,2)", "0"),
      column("LDPOREZ", "NUMERIC(18,2)", "0"),
      column("LDMANJE", "NUMERIC(18,2)", "0"),
      column("LDDOPRI", "NUMERIC(18,2)", "0"),
      column("LDNETO", "NUMERIC(18,2)", "0"),
      column("LDKRED", "NUMERIC(18,2)", "0"),
      column("SMD", "NUMERIC(18,2)", "0"),
      column("LDOBUST", "NUMERIC(18,2)", "0"),
      column("AOBUST", "NUMERIC(18,2)", "0"),
      column("LDISP", "NUMERIC(18,2)", "0"),
      column("LDTR", "NUMERIC(18,2)", "0"),
      column("LDTR1", "NUMERIC(18,2)", "0"),
      column("LDKES", "NUMERIC(18,2)", "0"),
      column("BRBON", "NUMERIC(18,0)", "0"),
      column("DUGLD", "NUMERIC(18,2)", "0"),
      column("TECH", "NUMERIC(18,2)", "0"),
      column("IZNTECH", "NUMERIC(18,2)", "0"),
      column("PIOP", "NUMERIC(18,2)", "0"),
      column("IZNKOR", "NUMERIC(18,2)", "0"),
      column("IZNDOD", "NUMERIC(18,2)", "0"),
      column("IZNTO", "NUMERIC(18,2)", "0"),
      column("IZNREG", "NUMERIC(18,2)", "0"),
      column("IZNTD", "NUMERIC(18,2)", "0"),
      column("IZNOS", "NUMERIC(18,2)", "0"),
      column("VB", "INTEGER", "0"),
      utf8Column("JMBG", "VARCHAR(13)", "'0'"),
      utf8Column("NAZIVRM", "VARCHAR(30)", "'Naziv radnog mesta'"),
      column("KOEF", "NUMERIC(18,2)", "1"),
      column("P1", "NUMERIC(18,2)", "0"),
      column("P2", "NUMERIC(18,2)", "0"),
      column("P3", "NUMERIC(18,2)", "0"),
      column("P4", "NUMERIC(18,2)", "0"),
      utf8Column("S1", "VARCHAR(30)", "'.'"),
      utf8Column("S2", "VARCHAR(30)", "'.'"),
      utf8Column("S3", "VARCHAR(30)", "'.'"),
      utf8Column("S4", "VARCHAR(30)", "'.'"),
      column("I1", "NUMERIC(18,2)", "0"),
      column("I2", "NUMERIC(18,2)", "0"),
      column("I3", "NUMERIC(18,2)", "0"),
      column("I4", "NUMERIC(18,2)", "0"),
      utf8Column("SP1", "VARCHAR(30)", "'.'"),
      utf8Column("SP2", "VARCHAR(30)", "'.'"),
      utf8Column("SP3", "VARCHAR(30)", "'.'"),
      column("PP1", "NUMERIC(18,2)", "0"),
      column("PP2", "NUMERIC(18,2)", "0"),
      column("PP3", "NUMERIC(18,2)", "0"),
      column("IP1", "NUMERIC(18,2)", "0"),
      column("IP2", "NUMERIC(18,2)", "0"),
      column("IP3", "NUMERIC(18,2)", "0"),
      column("PREVOZ", "NUMERIC(18,2)", "0"),
      utf8Column("TR1", "VARCHAR(30)", "'.'"),
      utf8Column("TRACUN", "VARCHAR(30)", "'.'"),
  };
}

// UGOVOR, NAZIVRM and KOEF repeat the types and defaults they have in RADNICI or SPISAK. DATUMUG,
// DATUMSTART and DATUMKRAJ all default to 'TODAY', so without explicit values the three dates are
// equal. VROBRADE is VARCHAR(2) with default '00'.
std::vector<ColumnDef> radnikugColumns() {
  return {
      utf8Column("JMBG", "VARCHAR(13)", "'JMBG'"),
      utf8Column("UGOVOR", "VARCHAR(10)", "'001'"),
      column("DATUMUG", "DATE", "'TODAY'"),
      utf8Column("NAZIVRM", "VARCHAR(30)", "'Naziv radnog mesta'"),
      column("KOEF", "NUMERIC(18,2)", "1"),
      column("DATUMSTART", "DATE", "'TODAY'"),
      column("DATUMKRAJ", "DATE", "'TODAY'"),
      utf8Column("VRSTAUG", "VARCHAR(10)", "'REDOVAN'"),
      utf8Column("NAPOMENA", "VARCHAR(10)", "'-'"),
      column("IZNOS", "NUMERIC(18,2)", "0"),
      utf8Column("VROBRADE", "VARCHAR(2)", "'00'"),
  };
}

// Sixteen columns, all built with column: dates, integers and NUMERIC(18,2) amounts. This makes
// OBRADE the one payroll table with no text column and no UTF8 collation. GODINA, MESEC and GODMES
// are independent integers, each with a default of 0, and no computed column links them.
std::vector<ColumnDef> obradeColumns() {
  return {
      column("DATOBR", "DATE", "'TODAY'"),        column("FONDSATI", "INTEGER", "0"),
      column("GODINA", "INTEGER", "0"),           column("MESEC", "INTEGER", "0"),
      column("BROJISP", "INTEGER", "0"),          column("DATARH", "DATE", "'TODAY'"),
      column("GODMES", "INTEGER", "0"),           column("POROLAK", "NUMERIC(18,2)", "0"),
      column("MINCENARAD", "NUMERIC(18,2)", "0"), column("IZNTO", "NUMERIC(18,2)", "0"),
      column("IZNREGRES", "NUMERIC(18,2)", "0"),  column("MINOSND", "NUMERIC(18,2)", "0"),
      column("MASA", "NUMERIC(18,2)", "0"),       column("IZNOS", "NUMERIC(18,2)", "0"),
      column("PREVOZ", "NUMERIC(18,2)", "0"),     column("FONDDPR", "INTEGER", "0"),
  };
}

// VRSTA and SVRHA carry UTF8 collation, but ZIR through PNB22 are built with column and so are
// text without it. GDK1 to GDK3 keep four decimals, where GD1 to GD4 keep two. PNB22's default
// '00-000-000000000 ' is 17 characters, trailing space included, within VARCHAR(25).
std::vector<ColumnDef> ld22pdColumns() {
  return {
      column("SIFRA", "INTEGER", "0"),
      utf8Column("VRSTA", "VARCHAR(1)", "'.'"),
      column("PROCENAT", "NUMERIC(18,2)", "0"),
      utf8Column("SVRHA", "VARCHAR(30)", "'Svrsta'"),
      column("IZNOS", "NUMERIC(18,2)", "0"),
      column("ZIR", "VARCHAR(25)", "'ZIRO RACUN'"),
      column("PNB11", "VARCHAR(2)", "'99'"),
      column("PNB12", "VARCHAR(25)", "' '"),
      column("SIF1", "VARCHAR(3)", "'253'"),
      column("SIF2", "VARCHAR(5)", "' '"),
      column("PNB21", "VARCHAR(2)", "'97'"),
      column("PNB22", "VARCHAR(25)", "'00-000-000000000 '"),
      column("OSN", "NUMERIC(18,2)", "0"),
      column("GD1", "NUMERIC(18,2)", "0"),
      column("GD2", "NUMERIC(18,2)", "0"),
      column("GD3", "NUMERIC(18,2)", "0"),
      column("GD4", "NUMERIC(18,2)", "0"),
      column("GDK1", "NUMERIC(18,4)", "0"),
      column("GDK2", "NUMERIC(18,4)", "0"),
      column("GDK3", "NUMERIC(18,4)", "0"),
      column("GODINA", "INTEGER", "0"),
      column("MESEC", "INTEGER", "0"),
      column("BROJISP", "INTEGER", "0"),
  };
}

// Apart from SP, the one-character flags and RASPODELA, every column is NUMERIC(18,2) with a fixed
// default, stored to two decimals, so DPRKOEF's 1.1 becomes 1.10. From BPRKOEF on, most
// coefficients are followed by a VARCHAR(1) flag with default 'S'. SUSKOEF1 and SUSKOEF2 share the
// single flag SUSVOB. REDKOEF through UVKOEF, and BON1 through PROSEK, have no flag.
std::vector<ColumnDef> obrparColumns() {
  return {
      utf8Column("SP", "VARCHAR(2)", "'01'"),      column("REDKOEF", "NUMERIC(18,2)", "1"),
      column("PRODKOEF", "NUMERIC(18,2)", "0.26"), column("DPRKOEF", "NUMERIC(18,2)", "1.1"),
      column("NRKOEF", "NUMERIC(18,2)", "0.26"),   column("UVKOEF", "NUMERIC(18,2)", "0.26"),
      column("BPRKOEF", "NUMERIC(18,2)", "0.45"),  utf8Column("BPRVOB", "VARCHAR(1)", "'S'"),
      column("MRKOEF", "NUMERIC(18,2)", "0.40"),   utf8Column("MRVOB", "VARCHAR(1)", "'S'"),
      column("GOKOEF", "NUMERIC(18,2)", "1"),      utf8Column("GOVOB", "VARCHAR(1)", "'S'"),
      column("DPKOEF", "NUMERIC(18,2)", "1"),      utf8Column("DPVOB", "VARCHAR(1)", "'S'"),
      column("POKOEF", "NUMERIC(18,2)", "1"),      utf8Column("POVOB", "VARCHAR(1)", "'S'"),
      column("VVKOEF", "NUMERIC(18,2)", "1"),      utf8Column("VVVOB", "VARCHAR(1)", "'S'"),
      column("ONKOEF", "NUMERIC(18,2)", "0.45"),   utf8Column("ONVOB", "VARCHAR(1)", "'S'"),
      column("SUSKOEF1", "NUMERIC(18,2)", "0.50"), column("SUSKOEF2", "NUMERIC(18,2)", "0.33"),
      utf8Column("SUSVOB", "VARCHAR(1)", "'S'"),   column("BOLKOEF1", "NUMERIC(18,2)", "1"),
      utf8Column("VOBOL1", "VARCHAR(1)", "'S'"),   column("BOLKOEF2", "NUMERIC(18,2)", "0.65"),
      utf8Column("VOBOL2", "VARCHAR(1)", "'S'"),   column("BOLKOEF3", "NUMERIC(18,2)", "0.65"),
      utf8Column("VOBOL3", "VARCHAR(1)", "'S'"),   column("BON1", "NUMERIC(18,2)", "0.0"),
      column("BON2", "NUMERIC(18,2)", "0.0"),      column("BON3", "NUMERIC(18,2)", "0.0"),
      column("IZNBON", "NUMERIC(18,2)", "0.0"),    column("NAJZAR", "NUMERIC(18,2)", "0.0"),
      column("PROSEK", "NUMERIC(18,2)", "0.0"),    column("SOLKOEF1", "NUMERIC(18,2)", "1"),
      utf8Column("VOBSOL1", "VARCHAR(1)", "'S'"),  column("SOLKOEF2", "NUMERIC(18,2)", "0.65"),
      utf8Column("VOBSOL2", "VARCHAR(1)", "'S'"),  utf8Column("RASPODELA", "VARCHAR(7)", "'88888'"),
  };
}

// Most numeric columns are NUMERIC(18,0), holding no decimals, while KOR, STI, GST, IZNTO,
// IZNREGRES, IZNFIX and PREVOZ are NUMERIC(18,2). STI, GST, PLO and ONA default to 1, and VB and
// BON default to 2. VB defaults to 0 in SPISAK. JMBG defaults to the lowercase 'jmbg', where
// RADNICI and RADNIKUG use 'JMBG'.
std::vector<ColumnDef> rvColumns() {
  return {
      column("GOME", "INTEGER", "0"),
      column("BROJISP", "INTEGER", "0"),
      column("RBR", "INTEGER", "0"),
      column("SIFRAD", "INTEGER", "0"),
      utf8Column("IMERAD", "VARCHAR(30)", "'.'"),
      column("REDR", "NUMERIC(18,0)", "0"),
      column("PROR", "NUMERIC(18,0)", "0"),
      column("RADP", "NUMERIC(18,0)", "0"),
      column("NOCR", "NUMERIC(18,0)", "0"),
      column("UVLD", "NUMERIC(18,0)", "0"),
      column("REDRA1", "NUMERIC(18,0)", "0"),
      column("PRORA1", "NUMERIC(18,0)", "0"),
      column("RADDR1", "NUMERIC(18,0)", "0"),
      column("NOCRA1", "NUMERIC(18,0)", "0"),
      column("UVELD1", "NUMERIC(18,0)", "0"),
      column("REDRA2", "NUMERIC(18,0)", "0"),
      column("PRORA2", "NUMERIC(18,0)", "0"),
      column("RADDR2", "NUMERIC(18,0)", "0"),
      column("NOCRA2", "NUMERIC(18,0)", "0"),
      column("UVELD2", "NUMERIC(18,0)", "0"),
      column("REDRA3", "NUMERIC(18,0)", "0"),
      column("PRORA3", "NUMERIC(18,0)", "0"),
      column("RADDR3", "NUMERIC(18,0)", "0"),
      column("NOCRA3", "NUMERIC(18,0)", "0"),
      column("UVELD3", "NUMERIC(18,0)", "0"),
      column("KOR", "NUMERIC(18,2)", "0"),
      column("STI", "NUMERIC(18,2)", "1"),
      column("GST", "NUMERIC(18,2)", "1"),
      column("GODM", "NUMERIC(18,0)", "0"),
      column("DPR", "NUMERIC(18,0)", "0"),
      column("PLO", "NUMERIC(18,0)", "1"),
      column("ONA", "NUMERIC(18,0)", "1"),
      column("BPRE", "NUMERIC(18,0)", "0"),
      column("SUSP", "NUMERIC(18,0)", "0"),
      column("VVE", "NUMERIC(18,0)", "0"),
      column("BOLO", "NUMERIC(18,0)", "0"),
      column("VB", "INTEGER", "2"),
      column("SOBOL", "NUMERIC(18,0)", "0"),
      column("BOLPOR", "NUMERIC(18,0)", "0"),
      column("VRSTA", "INTEGER", "0"),
      column("NPO", "NUMERIC(18,0)", "0"),
      column("BON", "INTEGER", "2"),
      column("IZNTO", "NUMERIC(18,2)", "0"),
      column("IZNREGRES", "NUMERIC(18,2)", "0"),
      column("IZNFIX", "NUMERIC(18,2)", "0"),
      column("PREVOZ", "NUMERIC(18,2)", "0"),
      utf8Column("TOTAL", "VARCHAR(5)", "'.'"),
      utf8Column("JMBG", "VARCHAR(13)", "'jmbg'"),
  };
}

}  // namespace

// Returns the seven members in a fixed order, and each procedure name is "crt" followed by the
// table name. Because all of them share payrollMember's settings, a change for one table belongs
// in its column list or in the returned member, not in payrollMember.
std::vector<TableMember> payrollTables() {
  return {
      payrollMember("crtRADNICI", "RADNICI", radniciColumns()),
      payrollMember("crtSPISAK", "SPISAK", spisakColumns()),
      payrollMember("crtRADNIKUG", "RADNIKUG", radnikugColumns()),
      payrollMember("crtOBRADE", "OBRADE", obradeColumns()),
      payrollMember("crtLD22PD", "LD22PD", ld22pdColumns()),
      payrollMember("crtOBRPAR", "OBRPAR", obrparColumns()),
      payrollMember("crtRV", "RV", rvColumns()),
  };
}

}  // namespace velmor
