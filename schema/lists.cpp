// The column-upgrade list and the point-of-sale column list: fixed rows (schema/lists_data.cpp)
// walked in their order.
#include "env/support.h"
#include "schema/lists_data.h"
#include "schema/steps.h"
#include "schema/type_change.h"

namespace velmor {

namespace {

// A text literal: inner apostrophes doubled, the whole in apostrophes.
std::string quoted(const std::string& text) {
  std::string literal = "'";
  for (char c : text) {
    if (c == '\'') literal += '\'';
    literal += c;
  }
  return literal + "'";
}

// What the log lines show in place of the master password; the same whatever its length.
constexpr const char* kMaskedDefault = "'*****'";

void addRow(Steps& steps, const lists::Addition& row) {
  if (row.masterPasswordDefault) {
    steps.addfields(row.table, row.column, row.type, quoted(env::masterPassword()), row.constraint,
                    kMaskedDefault);
  } else {
    steps.addfields(row.table, row.column, row.type, row.defaultValue, row.constraint);
  }
}

}  // namespace

void Steps::databaseupgrade() {
  poruka(" databaseupgrade ");
  for (const std::string& member : lists::creatorsBeforeProbe()) create(member);
  if (env::fieldexists("NFSD14", "DAT11")) sqlexes("ALTER TABLE NFSD14 DROP DAT11 ;");
  for (const std::string& member : lists::creatorsAfterProbe()) create(member);
  for (const lists::Addition& row : lists::upgradeAdditions()) addRow(*this, row);
  for (const std::string& statement : lists::computedRedefinitions()) sqlexes(statement);
  for (const std::string& statement : lists::typeChanges()) sqlexesTypeChange(*this, statement);
  for (const lists::ComputedAddition& row : lists::computedAdditions()) {
    addfieldc(row.table, row.column, row.expression, "", "");
  }
}

void Steps::upgradefields_konobar() {
  for (const lists::Addition& row : lists::pointOfSaleAdditions()) addRow(*this, row);
}

}  // namespace velmor
