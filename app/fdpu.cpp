#include "app/upgrade.h"

namespace velmor {

void Upgrade::fdpu() {}

}  // namespace velmor
