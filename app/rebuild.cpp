#include "app/upgrade.h"

namespace velmor {

void Upgrade::rebuild(const std::string&) {}

}  // namespace velmor
