// The demo drive as the library's public routines see it: the site settings read every control
// table, the change log takes an entry and its viewer lists it, the vendor table has both tags.
// Runs on a copy of the built drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "audit/change_log.h"
#include "dbe/area/work_area.h"
#include "gui/backend.h"
#include "gui/scripted_backend.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "runtime/variables.h"
#include "settings/colour_settings.h"
#include "tables/open_table.h"
#include "tables/tag_order.h"
#include "tables/test_drive.h"

namespace {

namespace fs = std::filesystem;
using rt::Value;

// Each test gets its own copy of the demo drive, the scripted dialog backend and a fresh session,
// all undone in TearDown.
class DemoDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every file of the built drive is copied, so the tests change only the copy.
    for (const auto& e : fs::directory_iterator(DEMO_DRIVE)) {
      fs::copy_file(e.path(), drive_.dir() / e.path().filename());
    }
    // The previous backend is kept so that TearDown can put it back.
    previous_ = gui::setBackend(script_);
    // The session is cleared before the variables are declared and the settings and audit routines
    // are registered.
    rt::sessionClearForTest();
    rt::sessionDeclare("subdef", Value("\\vadnorel"));
    rt::sessionDeclare("newpath", Value("\\vadnorel"));
    rt::sessionDeclare("cconfig", Value(""));
    rt::sessionDeclare("kovuser", Value("MOXT"));
    settings::registerSettingsRoutines();
    audit::registerAuditRoutines();
  }
  void TearDown() override {
    (void)dbe::workspace::closeAll();
    gui::setBackend(previous_);
    // Anything the scripted backend recorded as a problem during the test fails the test.
    for (const std::string& p : script_->problems()) ADD_FAILURE() << "script problem: " << p;
  }
  std::string session(const char* name) { return rt::var(name).debugString(); }

  tables::TestDrive drive_;
  std::shared_ptr<gui::ScriptedBackend> script_ = std::make_shared<gui::ScriptedBackend>();
  std::shared_ptr<gui::Backend> previous_;
  // Any runtime error raised during a test is turned into a test failure.
  rt::ScopedErrorHandler errors_{[](const rt::Error& e) { ADD_FAILURE() << e.toString(); }};
};

TEST_F(DemoDrive, SiteSettingsReadEveryControlTable) {
  settings::QCOLOR();
  EXPECT_EQ(session("plocation"), "DAL");
  EXPECT_EQ(session("QCOMP"), "B");
  EXPECT_EQ(session("qpost"), "Y");
  EXPECT_EQ(session("QQONE"), "{1,15}");
  EXPECT_EQ(session("qqcolormain"), "{1,15}");
  EXPECT_EQ(session("QCONTR"), "Y");  // CONTAINER "B" carries two switches
  EXPECT_EQ(session("qlocalc"), "L");
  // Reading the settings must leave no table open.
  EXPECT_EQ(dbe::workspace::openCount(), 0);
}

TEST_F(DemoDrive, ChangeLogTakesAnEntryAndTheViewerListsIt) {
  settings::QCOLOR();
  // The fixed clock is in force only around the Uplog call, so the entry is written at a known
  // time.
  rt::setFixedClock({2016, 3, 9, 14, 5, 33});
  audit::Uplog(Value("V"), Value("62543"), Value("PHONE"), Value("C"), Value(""),
               Value("(417)892-4237"));
  rt::setClock(nullptr);
  // The inspection and the Exit press are queued before Viewlogs, and they act on its dialog.
  script_->inspect([](const gui::ShownDialog& d) {
    EXPECT_EQ(d.title, "Log History - 62543");
    bool listed = false;
    for (const gui::ShownControl& c : d.controls) {
      for (const auto& row : c.rows) {
        for (const std::string& cell : row) {
          // The entry's text may be in any cell of any row of any control.
          if (cell.find("Changed PHONE to (417)892-4237") != std::string::npos) listed = true;
        }
      }
    }
    EXPECT_TRUE(listed);
  }).press("Exit");
  audit::Viewlogs(Value("V"), Value("62543"));
}

TEST_F(DemoDrive, VendorTableHasBothTagsAndEnoughVendors) {
  dbe::WorkArea& a = tables::openTable("APMSTRFL");
  EXPECT_TRUE(tables::SetTagOrder("NAMEORDR", "APMSTRFL.CDX"));
  EXPECT_TRUE(tables::SetTagOrder("APMSTRFL", "APMSTRFL.CDX"));
  const auto n = a.lastRec();
  ASSERT_TRUE(n.isOk());
  // The copied demo table must hold at least 60 records.
  EXPECT_GE(*n, 60u);
}

}  // namespace
