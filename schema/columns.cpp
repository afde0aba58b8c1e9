#include "schema/steps.h"

namespace velmor {

void Steps::addfields(const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&) {}
void Steps::addfieldsilent(const std::string&, const std::string&, const std::string&,
                           const std::string&, const std::string&) {}
void Steps::addfield(const std::string&, const std::string&, const std::string&,
                     const std::string&, const std::string&) {}
void Steps::addfieldc(const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&) {}
void Steps::clrnula() {}

}  // namespace velmor
