// The seed rows of the VAT-return annex table POPDV and the window's FILLPOPDV, which sends
// them. No step of the upgrade calls FILLPOPDV.
#pragma once

#include <string>
#include <vector>

namespace velmor {

class Steps;

// The lines of the hidden memo Memo3: 122 INSERT statements into POPDV, one per line.
const std::vector<std::string>& popdvSeedLines();

// Sends the memo's text to the database of dbpath on one connection, one statement per line
// (the server runs one statement per execution); empty lines are skipped. Writes no line.
void FILLPOPDV(const Steps& steps, const std::string& memo3Text);

}  // namespace velmor
