#include "schema/tables.h"

namespace velmor {

std::vector<TableMember> tradeTables() { return {}; }

}  // namespace velmor
