// The rows of the two further column lists of the upgrade: the column-upgrade list
// (databaseupgrade) and the point-of-sale column list (upgradefields_konobar). Each part is
// walked by one loop in schema/lists.cpp.
#pragma once

#include <string>
#include <vector>

namespace velmor::lists {

// One call of addfields: the five texts exactly as passed.
struct Addition {
  std::string table;
  std::string column;
  std::string type;
  std::string defaultValue;
  std::string constraint;
  // The default is the master password of the settings (quoted at run time), shown masked.
  bool masterPasswordDefault = false;
};

// One call of addfieldc (its two notes are empty).
struct ComputedAddition {
  std::string table;
  std::string column;
  std::string expression;  // multi-line expressions joined by LF CR
};

// The table creators of the column-upgrade list: before the obsolete-column probe, and after
// it.
const std::vector<std::string>& creatorsBeforeProbe();
const std::vector<std::string>& creatorsAfterProbe();
// The 88 column additions.
const std::vector<Addition>& upgradeAdditions();
// The four computed-column redefinitions of NKALKULA, each one statement (lines joined by
// LF CR).
const std::vector<std::string>& computedRedefinitions();
// The 21 column-type changes, in the order they are sent.
const std::vector<std::string>& typeChanges();
// The 11 computed-column additions.
const std::vector<ComputedAddition>& computedAdditions();

// The 68 column additions of the point-of-sale list.
const std::vector<Addition>& pointOfSaleAdditions();

}  // namespace velmor::lists
