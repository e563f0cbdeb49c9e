/*
 * Copies the site's switch fields from MSTRCTRL into session variables. MSTRCHEK first binds the
 * read-exit keys, then opens the table in the current work area. It adds MSTRCTRL.CDX only when
 * that file exists, copies every pair of kCopies in table order from the current record, and
 * finally splits a CONTAINER value of "B" into two switches.
 */
#include "master_flags.h"

#include <array>

#include "runtime/keys.h"
#include "runtime/variables.h"
#include "tables/field_access.h"
#include "tables/open_table.h"

namespace settings {

namespace {

// CONTAINER appears twice, so QCONTR and qlocalc both start as the stored value before the "B"
// split below. masterFlagCopies hands this same order to the tests and fixtures.
constexpr std::array<FlagCopy, 25> kCopies = {{
    {"PAYROLL", "QPAYROLL"},   {"REEFER", "QREEFER"},     {"MAINT", "QMAINT"},
    {"FUELTAX", "QFUELTAX"},   {"COLOR", "QQCOLOR"},      {"CLAIMCUST", "QCLAIM"},
    {"HWYMSTR", "QHWYMSTR"},   {"XDATE", "QXDATE"},       {"ADVANCE", "QADV"},
    {"MILEAGE", "QMLGDIR"},    {"EDI", "QEDI"},           {"SELPRINT", "QSELPRNT"},
    {"CKPRINTER", "QCKPRINT"}, {"CONTAINER", "QCONTR"},   {"CONTAINER", "qlocalc"},
    {"TRACQTR", "SPECTRAC"},   {"pallets", "qpallets"},   {"directions", "qdirect"},
    {"localop", "localx"},     {"roundtrip", "qqround"},  {"product", "qprod"},
    {"series", "qqseries"},    {"email", "qqemail"},      {"doubles", "qqdoubles"},
    {"stdetail", "qqdetail"},
}};

}  // namespace

std::span<const FlagCopy> masterFlagCopies() { return kCopies; }

void MSTRCHEK() {
  rt::bindReadExitKeys();
  tables::openTable("MSTRCTRL", {}, 0);
  // Without the index file the table stays without orders, and the copy reads whatever record the
  // open left current.
  if (tables::fileExists("MSTRCTRL.CDX")) tables::addIndex("MSTRCTRL.CDX");
  for (const FlagCopy& c : kCopies) rt::varSet(c.variable, tables::fieldValue(c.field));
  const rt::Value container = rt::var("QCONTR");
  // The test expects "B" to give QCONTR "Y" and qlocalc "L", while "Y", "N", "b" and " " stay
  // unchanged in both. A value that is not text is never split.
  if (container.isText() && rt::textEqualsNonExact(container.text(), "B")) {
    rt::varSet("QCONTR", "Y");
    rt::varSet("qlocalc", "L");
  }
}

}  // namespace settings
