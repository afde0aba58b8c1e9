#include "schema/tables.h"

namespace velmor {

std::vector<TableMember> payrollTables() { return {}; }

}  // namespace velmor
