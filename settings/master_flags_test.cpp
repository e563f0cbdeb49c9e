/*
 * Tests MSTRCHEK against fixture MSTRCTRL tables: the CONTAINER split, fields copied as stored,
 * the table left open in the selected area with its PAYROLL order, the read-exit keys, a table
 * without an index file, and a missing table. Each test starts from an empty session with the 25
 * variables declared. Each ends with all areas closed and area 1 selected.
 */
#include "master_flags.h"

#include <gtest/gtest.h>

#include "dbe/area/work_area.h"
#include "runtime/error.h"
#include "runtime/keys.h"
#include "runtime/variables.h"
#include "settings_fixture.h"

namespace settings {
namespace {

using rt::Value;

class MasterFlagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::sessionClearForTest();
    // Declaring the variables first makes the copies land in the session, as the colour settings
    // do before calling MSTRCHEK.
    for (const FlagCopy& c : masterFlagCopies()) rt::sessionDeclare(c.variable);
  }
  void TearDown() override {
    (void)dbe::workspace::closeAll();
    // Later tests then start in area 1, whatever area this test selected.
    dbe::workspace::select(1);
    rt::sessionClearForTest();
  }
  // A variable never set reads as an empty Value instead of failing the lookup.
  static Value session(std::string_view name) { return rt::sessionGet(name).value_or(Value()); }

  tables::TestDrive drive_;
};

struct ContainerCase {
  const char* stored;
  const char* qcontr;
  const char* qlocalc;
};

class ContainerTest : public MasterFlagsTest,
                      public ::testing::WithParamInterface<ContainerCase> {};

TEST_P(ContainerTest, TheContainerFieldCarriesTwoSwitches) {
  makeMasterControl(drive_, GetParam().stored);
  // Selecting area 2 before the call checks that the table opens in whatever area is current.
  dbe::workspace::select(2);
  MSTRCHEK();
  EXPECT_EQ(session("QCONTR").text(), GetParam().qcontr);
  EXPECT_EQ(session("qlocalc").text(), GetParam().qlocalc);
}

// Only "B" is split; every other stored value reaches both variables unchanged.
INSTANTIATE_TEST_SUITE_P(Values, ContainerTest,
                         ::testing::Values(ContainerCase{"B", "Y", "L"},
                                           ContainerCase{"Y", "Y", "Y"},
                                           ContainerCase{"N", "N", "N"},
                                           ContainerCase{"b", "b", "b"},  // case-sensitive
                                           ContainerCase{" ", " ", " "}));

// In the fixture, each character field holds the first three letters of its name: PAYROLL gives
// "PAY", TRACQTR "TRA" and stdetail "std". REEFER and email are logical true, and MILEAGE is 42.
TEST_F(MasterFlagsTest, FieldsAreCopiedAsStoredAndTheTableStaysInTheCurrentArea) {
  makeMasterControl(drive_, "N");
  dbe::workspace::select(4);
  MSTRCHEK();
  EXPECT_EQ(session("QPAYROLL").text(), "PAY");
  EXPECT_TRUE(session("QREEFER").isTrue());
  EXPECT_EQ(session("QMLGDIR").number(), 42);
  EXPECT_EQ(session("qqdetail").text(), "std");
  EXPECT_TRUE(session("qqemail").isTrue());
  EXPECT_EQ(session("SPECTRAC").text(), "TRA");
  EXPECT_EQ(dbe::workspace::selected(), 4);
  dbe::WorkArea* a = dbe::workspace::area();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->alias(), "MSTRCTRL");
  // The fixture's structural index has a single tag, PAYROLL.
  EXPECT_EQ(a->tagNames(), std::vector<std::string>{"PAYROLL"});
  // The read-exit keys are bound for this thread.
  EXPECT_TRUE(rt::keyBinding(rt::kKeyF10).isCallable());
  EXPECT_TRUE(rt::keyBinding(rt::kKeyF1).isCallable());
}

// Without MSTRCTRL.CDX the addIndex step is skipped, yet "B" is still split.
TEST_F(MasterFlagsTest, WithoutAnIndexFileTheTableOpensWithoutOrders) {
  makeMasterControl(drive_, "B", /*index=*/false);
  MSTRCHEK();
  ASSERT_NE(dbe::workspace::area(), nullptr);
  EXPECT_TRUE(dbe::workspace::area()->tagNames().empty());
  EXPECT_EQ(session("QCONTR").text(), "Y");
}

// No fixture table is made, so the open fails with kErrOpen and the error's filename contains
// MSTRCTRL.
TEST_F(MasterFlagsTest, AMissingTableGoesToTheErrorHandler) {
  rt::Error got;
  rt::ScopedErrorHandler h([&](const rt::Error& e) { got = e; });
  EXPECT_THROW(MSTRCHEK(), rt::ErrorException);
  EXPECT_EQ(got.genCode, rt::kErrOpen);
  EXPECT_NE(got.filename.find("MSTRCTRL"), std::string::npos) << got.filename;
}

}  // namespace
}  // namespace settings
