#include "schema/steps.h"

namespace velmor {

void Steps::databaseupgrade() {}
void Steps::upgradefields_konobar() {}

}  // namespace velmor
