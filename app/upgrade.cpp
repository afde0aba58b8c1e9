#include "app/upgrade.h"

#include "env/support.h"

namespace velmor {

// Each later step is wired in at its marked place.
void Upgrade::nadgradi() {
  // step 1-4: white list, path lines, formats, connection check
  // step 5: table creators
  for (const char* member : {"crtracun",    "crtserial",   "crtiodata", "crtot01",    "crtRADNICI",
                             "crtSPISAK",   "crtRADNIKUG", "crtOBRADE", "crtLD22PD",  "crtOBRPAR",
                             "crtRV",       "crtosr01",    "crtfnalog", "crtotKEP",   "crtkalo",
                             "crtpopdv",    "crtcenart",   "crtnkalkk", "crtnkalkx",  "crtnkalkb",
                             "crtjurnal",   "crtJPAROVI",  "crtxmlref", "crtjob",     "CRT_TR",
                             "crtfnref",    "crtavansref", "crtvsef"}) {
    create(member);
  }
  // step 6: repaint
  // step 7: column additions 1..121
  // step 8: clrnula
  // step 9: databaseupgrade
  // step 10: computed-column redefinitions
  // step 11: column addition 122
  // step 12: pause
  // step 13: upgradefields_konobar
  // step 14: yellow, Button1
  // step 15: accounts
  // step 16: indexes
}

void Upgrade::connectionCheck() {}

}  // namespace velmor
