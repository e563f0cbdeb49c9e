// The vendor master table APMSTRFL as the Vendor list reads it: opened in the current work area
// with its index file APMSTRFL.CDX, in name order (tag NAMEORDR) or vendor-number order (tag
// APMSTRFL), optionally restricted to active vendors by the filter "vendinact<>.t.".
//
// Failures are the runtime's errors, raised to the error handler in force: a table or index
// file that cannot be opened, a field the table lacks ("Field does not exist: ZIP"), a record
// that cannot be read. A missing tag stops the report through SetTagOrder.
//
// Thread safety: acts on the calling thread's work areas.
#pragma once

#include <string>

#include "dbe/area/work_area.h"
#include "vendor_list_layout.h"

namespace vendorpo {

inline constexpr std::string_view kVendorTable = "APMSTRFL";
inline constexpr std::string_view kVendorIndex = "APMSTRFL.CDX";
inline constexpr std::string_view kNameTag = "NAMEORDR";
inline constexpr std::string_view kNumberTag = "APMSTRFL";
inline constexpr std::string_view kActiveFilter = "vendinact<>.t.";

// Opens the table for a run with the order code `correct`: exactly "A" name order, otherwise
// one beginning with "B" vendor-number order. Any other code opens nothing and returns null, as
// the report's step does; the caller then has no table to list. With `activeOnly` the filter
// hides inactive vendors. Leaves the table in the current work area, on its first record.
dbe::WorkArea* openVendorTable(const std::string& correct, bool activeOnly);

// Reads the printed fields of the current record. The field positions are looked up once.
class VendorReader {
 public:
  explicit VendorReader(dbe::WorkArea& area);
  VendorRecord read() const;

 private:
  std::string text(int pos) const;
  dbe::WorkArea& area_;
  int number_, name_, address_, box_, city_, state_, zip_, contact_, phone_, fax_, account_,
      defAccount_;
};

}  // namespace vendorpo
