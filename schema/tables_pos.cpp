#include "schema/tables.h"

namespace velmor {

std::vector<TableMember> pointOfSaleTables() { return {}; }

}  // namespace velmor
