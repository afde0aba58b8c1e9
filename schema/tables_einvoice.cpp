/*
 * Describes the e-invoice group's four table creators as TableMember values. Three start from
 * catalogueMember, with their lines sent to the file and the trigger line written without TRIGERA,
 * so crtjob's reads "GENERISANJE JOB - KRAJ !!!". crtvsef is an empty member. eInvoiceTables
 * returns them in declaration order.
 */
#include "schema/table_builders.h"
#include "schema/tables.h"

namespace velmor {
namespace {

TableMember crtxmlref() {
  TableMember m =
      catalogueMember("crtxmlref", "XMLREF", "crtxmlref.", Sink::File, TriggerWord::Without);
  m.columns = {
      notNullUtf8("BRDOK", "VARCHAR(10)", "'0'"),
      notNullUtf8("PORUCBENICA", "VARCHAR(20)", "'0'"),
      notNull("PORUCBENICA_DAT", "DATE", "'2000-01-01'"),
      notNullUtf8("OTPREMNICA", "VARCHAR(20)", "'0'"),
      notNull("OTPREMNICA_DAT", "DATE", "'2000-01-01'"),
      notNullUtf8("ISPORUKA_GLN", "VARCHAR(20)", "'0'"),
      notNull("ISPORUKA_DAT", "DATE", "'2000-01-01'"),
      notNullUtf8("ISPORUKA_ULICA", "VARCHAR(50)", "'BULEVAR '"),
      notNullUtf8("ISPORUKA_GRAD", "VARCHAR(50)", "'VUDEDAZI'"),
      notNullUtf8("ISPORUKA_BRPOST", "VARCHAR(20)", "'16000'"),
      notNullUtf8("ISPORUKA_OBJEKAT", "VARCHAR(50)", "'Market'"),
  };
  return m;
}

TableMember crtavansref() {
  TableMember m =
      catalogueMember("crtavansref", "AVANSREF", "crtavansref.", Sink::File, TriggerWord::Without);
  // crtavansref is the only creator in this file that sets a named constraint, PK_AVANS.
  m.constraint = "PK_AVANS";
  m.connections = 1;  // all three steps on one connection
  m.columns = {
      notNullUtf8("AVANS_REFFAK", "VARCHAR(10)", "''"),
      notNullUtf8("AVANS_REFAV", "VARCHAR(10)", "''"),
      notNullUtf8("AVANS_REFSIFART", "VARCHAR(10)", "''"),
      notNull("AVANS_REFPRVREDP", "NUMERIC(12,2)", "0"),
  };
  return m;
}

TableMember crtjob() {
  TableMember m = catalogueMember("crtjob", "JOB", "crtjob.", Sink::File, TriggerWord::Without);
  // '00:00:00' fills VARCHAR(8) exactly; these time-shaped defaults are plain text.
  m.columns = {
      notNullUtf8("USERNAME", "VARCHAR(20)", "'Ghost'"),
      notNull("JOBDATE", "DATE", "'2000-01-01'"),
      notNullUtf8("JOBENTRY", "VARCHAR(8)", "'00:00:00'"),
      notNullUtf8("JOBOUT", "VARCHAR(8)", "'00:00:00'"),
      notNull("JOBAPPEND", "NUMERIC(12,0)", "0"),
      notNull("JOBCHANGED", "NUMERIC(12,0)", "0"),
      notNull("JOBDEL", "NUMERIC(12,0)", "0"),
      notNull("JOBUSERID", "NUMERIC(12,0)", "0"),
  };
  return m;
}

// Kept as a step of the upgrade; it does nothing.
TableMember crtvsef() {
  // Empty order, zero connections and no table or columns: only the procedure name is set.
  TableMember m;
  m.procedure = "crtvsef";
  m.order = CreationOrder::Empty;
  m.connections = 0;
  return m;
}

}  // namespace

std::vector<TableMember> eInvoiceTables() {
  return {crtxmlref(), crtavansref(), crtjob(), crtvsef()};
}

}  // namespace velmor
