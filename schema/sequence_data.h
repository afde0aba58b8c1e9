// The upgrade sequence's own data: its column additions, the computed-column redefinitions of
// NKALKULA, the chart-of-accounts rows and the index rebuild, each walked by one loop.
#pragma once

#include <string>
#include <vector>

#include "schema/steps.h"

namespace velmor::sequence {

struct ColumnAddition {
  enum class Op { Logged, Silent };  // addfields, addfieldsilent
  Op op;
  const char* table;
  const char* column;
  const char* type;
  const char* defaultValue;
  const char* constraint;
};

struct AccountRow {
  const char* table;
  const char* field;
  const char* condition;
  const char* account;  // the probe's answer when the row is there
  const char* insert;
};

struct IndexRow {
  const char* name;
  const char* condition;
  const char* drop;
  const char* create;
};

// All 122 column additions in call order; the last one runs on its own after the redefinitions.
const std::vector<ColumnAddition>& columnAdditionRows();
// The four redefinitions, each the full statement (lines joined by LF CR).
std::vector<std::string> computedRedefinitions();
const std::vector<AccountRow>& accountRows();
const std::vector<IndexRow>& indexRows();

// The steps of nadgradi that work on this data.
void addColumns(Steps& steps);        // additions 1 to 121
void redefineComputed(Steps& steps);  // the four redefinitions through sqlexes
void addLateColumn(Steps& steps);     // addition 122
void ensureAccounts(Steps& steps);    // probes on the settings file's database, inserts on dbpath
void rebuildIndexes(Steps& steps);    // drops where found, then every creation

}  // namespace velmor::sequence
