/*
 * Opens the vendor master table in a chosen index order, optionally hiding inactive vendors, and
 * reads the printed fields of the current record. openVendorTable turns the order code into a tag,
 * opens the table and its index, installs a filter callable that reads the inactive flag, and
 * moves to the first record. VendorReader then looks up every field position once in its
 * constructor, and each read() turns the current record into a VendorRecord. Lookups and reads
 * that fail go through the runtime's error path instead of returning a status.
 */
#include "vendor_table.h"

#include "runtime/error.h"
#include "runtime/value.h"
#include "tables/open_table.h"
#include "tables/tag_order.h"

namespace vendorpo {

namespace {

// fieldPos gives 0 for a name the table lacks. That case is raised as a kErrNoVar error naming the
// table's DBF file and the field, so callers only ever store real positions.
int requireField(dbe::WorkArea& area, const char* name) {
  const int pos = area.fieldPos(name);
  if (pos == 0) {
    rt::Error e;
    e.genCode = rt::kErrNoVar;
    e.subsystem = "DBFCDX";
    e.operation = "field";
    e.filename = std::string(kVendorTable) + ".DBF";
    e.description = std::string("Field does not exist: ") + name;
    rt::raiseError(e);
  }
  return pos;
}

// Unwraps the engine's Result and raises a table error for the "read" operation when the field
// cannot be fetched.
rt::Value fieldValue(dbe::WorkArea& area, int pos) {
  dbe::Result<rt::Value> v = area.fieldGet(pos);
  if (!v.isOk()) tables::raiseTableError(v.status(), "read", std::string(kVendorTable) + ".DBF");
  return std::move(v).value();
}

}  // namespace

dbe::WorkArea* openVendorTable(const std::string& correct, bool activeOnly) {
  std::string tag;
  // Only an exact "A" picks name order, while the number tag takes any code that
  // textEqualsNonExact matches against "B". Any other code returns null before a table is opened.
  if (rt::textEqualsExact(correct, "A")) {
    tag = kNameTag;
  } else if (rt::textEqualsNonExact(correct, "B")) {
    tag = kNumberTag;
  } else {
    return nullptr;
  }
  dbe::WorkArea& area = tables::openTable(kVendorTable);
  tables::addIndex(kVendorIndex);
  (void)tables::SetTagOrder(tag, std::string(kVendorIndex));
  if (activeOnly) {
    // The position is looked up once. The callable captures the area pointer and that position,
    // and keeps a record when VENDINACT is not true; kActiveFilter is passed as the filter's text.
    const int pos = requireField(area, "VENDINACT");
    dbe::WorkArea* a = &area;
    const rt::Value condition = rt::Value::callable([a, pos](rt::Args&) {
      return rt::Value(!fieldValue(*a, pos).isTrue());
    });
    if (dbe::Status s = area.setFilter(condition, std::string(kActiveFilter)); !s.isOk()) {
      tables::raiseTableError(s, "filter", std::string(kVendorTable) + ".DBF");
    }
  }
  // goTop runs after the order and filter are set, so the first record is the first visible one in
  // the chosen order.
  if (dbe::Status s = area.goTop(); !s.isOk()) {
    tables::raiseTableError(s, "goTop", std::string(kVendorTable) + ".DBF");
  }
  return &area;
}

VendorReader::VendorReader(dbe::WorkArea& area)
    : area_(area),
      number_(requireField(area, "NUMBER")),
      name_(requireField(area, "NAME")),
      address_(requireField(area, "ADDRESS")),
      box_(requireField(area, "BOX")),
      city_(requireField(area, "CITY")),
      state_(requireField(area, "STATE")),
      zip_(requireField(area, "ZIP")),
      contact_(requireField(area, "CONTACT")),
      phone_(requireField(area, "PHONE")),
      fax_(requireField(area, "FAX")),
      account_(requireField(area, "ACCOUNT")),
      defAccount_(requireField(area, "DEFACCOUNT")) {}

std::string VendorReader::text(int pos) const {
  // The vendor master's printed fields are text; a table that stores one of them otherwise
  // prints the value's text rather than stopping the report.
  const rt::Value v = fieldValue(area_, pos);
  return v.isText() ? v.text() : v.debugString();
}

VendorRecord VendorReader::read() const {
  VendorRecord r;
  r.number = text(number_);
  r.name = text(name_);
  r.address = text(address_);
  r.box = text(box_);
  r.city = text(city_);
  r.state = text(state_);
  r.zip = text(zip_);
  r.contact = text(contact_);
  r.phone = text(phone_);
  r.fax = text(fax_);
  r.account = text(account_);
  const rt::Value acct = fieldValue(area_, defAccount_);
  // DEFACCOUNT is numeric; any non-number value is read as 0.
  r.defAccount = acct.isNumber() ? acct.number() : 0;
  return r;
}

}  // namespace vendorpo
