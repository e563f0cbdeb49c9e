/*
 * Tests AreaBrowse over two fixture tables. ROWS holds N = 1..5, ordered by N, with the second
 * record deleted. NONE has no records. Moves count only visible rows and stop at either end, and
 * an empty table or an unused area has no rows. SetUp saves the engine settings and TearDown
 * restores them, because one test changes hideDeleted.
 */
#include "area_browse.h"

#include <gtest/gtest.h>

#include "field_access.h"
#include "test_drive.h"

namespace tables {
namespace {

using rt::Value;

class AreaBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = dbe::engineSettings();
    // The deletion flags mark only the record with N = 2.
    drive_.table("ROWS.DBF", {{"N", 'N', 3, 0}},
                 {{Value(1)}, {Value(2)}, {Value(3)}, {Value(4)}, {Value(5)}}, {{"N", "N"}},
                 {false, true, false, false, false});
    drive_.table("NONE.DBF", {{"N", 'N', 3, 0}}, {});
  }
  void TearDown() override {
    (void)dbe::workspace::closeAll();
    dbe::workspace::select(1);
    dbe::engineSettings() = saved_;
  }
  static double current(int area) { return fieldValue("N", area).number(); }

  TestDrive drive_;
  dbe::EngineSettings saved_;
};

TEST_F(AreaBrowseTest, MovesAmongVisibleRowsAndNeverPastTheEnds) {
  // With hideDeleted on, record 2 is skipped by every move.
  dbe::engineSettings().hideDeleted = true;
  ASSERT_TRUE(dbe::workspace::use(drive_.dir() / "ROWS.DBF", {}, 4).isOk());
  dbe::workspace::select(1);  // the browse works on its own area, whichever is selected
  AreaBrowse rows(4);
  ASSERT_TRUE(rows.goTop());
  EXPECT_EQ(current(4), 1);
  EXPECT_EQ(rows.skip(1), 1);
  EXPECT_EQ(current(4), 3);  // 2 is deleted
  // From 3, the browse reaches 4 and then 5. The next step hits eof and is undone, so skip returns
  // 2 and the area stands on 5.
  EXPECT_EQ(rows.skip(10), 2);
  EXPECT_EQ(current(4), 5);
  EXPECT_EQ(rows.skip(1), 0);
  EXPECT_EQ(current(4), 5);
  // From 5, going back visits 4, 3 and 1. The next step hits bof, so skip returns -3.
  EXPECT_EQ(rows.skip(-10), -3);
  EXPECT_EQ(current(4), 1);
  EXPECT_EQ(rows.skip(0), 0);
}

TEST_F(AreaBrowseTest, AnEmptyTableOrAreaHasNoRows) {
  ASSERT_TRUE(dbe::workspace::use(drive_.dir() / "NONE.DBF", {}, 2).isOk());
  AreaBrowse none(2);
  EXPECT_FALSE(none.goTop());
  EXPECT_EQ(none.skip(1), 0);
  // Area 3 was never used, so area() gives null: goTop is false and skip moves 0.
  AreaBrowse unused(3);
  EXPECT_FALSE(unused.goTop());
  EXPECT_EQ(unused.skip(5), 0);
}

}  // namespace
}  // namespace tables
