#include "schema/tables.h"

namespace velmor {

std::vector<TableMember> purchaseTables() { return {}; }

}  // namespace velmor
