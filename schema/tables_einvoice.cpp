#include "schema/tables.h"

namespace velmor {

std::vector<TableMember> eInvoiceTables() { return {}; }

}  // namespace velmor
