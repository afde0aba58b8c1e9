#include "schema/tables.h"

namespace velmor {

std::vector<TableMember> bookkeepingTables() { return {}; }

}  // namespace velmor
