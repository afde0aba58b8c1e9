#include "schema/tables.h"

namespace velmor {

std::vector<TableMember> vatTables() { return {}; }

}  // namespace velmor
