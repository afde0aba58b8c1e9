#include "schema/creation.h"

#include "schema/steps.h"

namespace velmor {

void Steps::create(const std::string&) {}
void Steps::create(const TableMember&) {}

}  // namespace velmor
