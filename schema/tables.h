// The members of the table-creation family, one function per group of tables.
#pragma once

#include <vector>

#include "schema/creation.h"

namespace velmor {

std::vector<TableMember>
pointOfSaleTables();  // crtracun, crtserial, crtiodata, crtpazar, crtprometr, crtprometlog
std::vector<TableMember> purchaseTables();     // crtot01, crtosr01, crtotKEP
std::vector<TableMember> bookkeepingTables();  // crtblagajna, crtknjigairt, crtknjigaprt, crtpk1,
                                               // crtfnalog, CRT_TR, crtfnref
std::vector<TableMember> eInvoiceTables();     // crtxmlref, crtavansref, crtjob, crtvsef
std::vector<TableMember> tradeTables();        // crtrnalog, crtmdu, crtarena, crtkalo, crtcenart,
                                               // crtnkalkk, crtnkalkx, crtnkalkb, crtnkalkf
std::vector<TableMember>
payrollTables();  // crtRADNICI, crtSPISAK, crtRADNIKUG, crtOBRADE, crtLD22PD, crtOBRPAR, crtRV
std::vector<TableMember> vatTables();  // crtpopdv, crtjurnal, crtJPAROVI

}  // namespace velmor
