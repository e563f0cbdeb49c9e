// Fixture tables of the site settings for tests: the master control table and the control
// tables of the colour and company settings, made in a TestDrive's data directory.
//
// Test-only.
#pragma once

#include <string>
#include <vector>

#include "master_flags.h"
#include "runtime/variables.h"
#include "tables/test_drive.h"

namespace settings {

// MSTRCTRL with the 25 switch fields (CONTAINER once) of assorted types, one record; CONTAINER
// holds `container`. With `index`, the table has its structural MSTRCTRL.CDX.
inline void makeMasterControl(tables::TestDrive& drive, const std::string& container,
                              bool index = true) {
  std::vector<dbe::dbf::FieldSpec> fields;
  std::vector<rt::Value> record;
  for (const FlagCopy& c : masterFlagCopies()) {
    if (c.variable == "qlocalc") continue;  // CONTAINER was given already
    const std::string name(c.field);
    if (name == "REEFER" || name == "email") {
      fields.push_back({name, 'L', 1, 0});
      record.emplace_back(true);
    } else if (name == "MILEAGE") {
      fields.push_back({name, 'N', 5, 0});
      record.emplace_back(42);
    } else if (name == "CONTAINER") {
      fields.push_back({name, 'C', 1, 0});
      record.emplace_back(container);
    } else {
      fields.push_back({name, 'C', 3, 0});
      record.emplace_back(name.substr(0, 3));
    }
  }
  fields.push_back({"USEDISP", 'C', 1, 0});
  record.emplace_back("Y");
  if (index) {
    drive.table("MSTRCTRL.DBF", fields, {record}, {{"PAYROLL", "PAYROLL"}});
    return;
  }
  const auto path = drive.dir() / "MSTRCTRL.DBF";
  ASSERT_TRUE(dbe::workspace::createTable(path, fields, /*structuralIndex=*/false).isOk());
  dbe::OpenOptions o;
  o.shared = false;
  ASSERT_TRUE(dbe::workspace::use(path, o, 1).isOk());
  dbe::WorkArea* a = dbe::workspace::area(1);
  ASSERT_TRUE(a->appendBlank().isOk());
  for (size_t f = 0; f < record.size(); ++f) {
    ASSERT_TRUE(a->fieldPut(static_cast<int>(f) + 1, record[f]).isOk());
  }
  ASSERT_TRUE(dbe::workspace::closeArea(1).isOk());
}

}  // namespace settings
