// The change log table of a test's data directory: tavolog with its two tags, as the data
// directory of an installation has it.
//
// Test-only.
#pragma once

#include "tables/test_drive.h"

namespace audit {

inline void makeChangeLog(tables::TestDrive& drive, bool withIndex = true) {
  const std::vector<dbe::dbf::FieldSpec> fields = {
      {"filecode", 'C', 1, 0},   {"filekey", 'C', 10, 0}, {"filekey2", 'C', 20, 0},
      {"filedate", 'D', 8, 0},   {"filetime", 'C', 4, 0}, {"fileuser", 'C', 8, 0},
      {"fileupdate", 'C', 80, 0}};
  if (withIndex) {
    drive.table("TAVOLOG.DBF", fields, {},
                {{"tavolog", "filecode+filekey+DTOS(filedate)+filetime"},
                 {"longkey", "filecode+filekey2+DTOS(filedate)+filetime"}});
    return;
  }
  ASSERT_TRUE(
      dbe::workspace::createTable(drive.dir() / "TAVOLOG.DBF", fields, false).isOk());
}

}  // namespace audit
