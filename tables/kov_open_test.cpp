/*
 * Tests kov_OpenDBF against a real vendor table that SetUp builds with one field and one tag, with
 * the user's answers queued on a scripted GUI and every box it shows read back. Contention comes
 * from a forked PeerProcess that holds the table exclusively in its own work area until the test
 * runs its second step. TEST_setOpenAttemptHook is called with the number of each try, so a test
 * can let the peer go or raise an error at a chosen try. A parameterised suite checks which box a
 * failed open shows for each guarded table name, and that the error handler in force before the
 * call is in force after it.
 */
#include "kov_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbe/area/work_area.h"
#include "gui/gui_test_util.h"
#include "peer_process.h"
#include "runtime/error.h"
#include "test_drive.h"

namespace tables {
namespace {

using rt::Value;

class KovOpenTest : public gui::ScriptedTest {
 protected:
  // The table is opened non-shared in area 1 only to add the APMSTRFL tag, then everything is
  // closed, so each test starts with no table open and with the tag in the table's index file.
  void SetUp() override {
    gui::ScriptedTest::SetUp();
    std::filesystem::create_directories(drive_.root() / "data");
    ASSERT_TRUE(dbe::workspace::createTable(table(), {{"VENDNO", 'C', 6, 0}}, true).isOk());
    dbe::OpenOptions o;
    o.shared = false;
    ASSERT_TRUE(dbe::workspace::use(table(), o, 1).isOk());
    ASSERT_TRUE(dbe::workspace::area()->createTag("APMSTRFL", "VENDNO", "", false, false).isOk());
    ASSERT_TRUE(dbe::workspace::closeAll().isOk());
  }
  void TearDown() override {
    // Cleared first because a test's hook may capture locals by reference, such as the peer, which
    // are gone once the test body ends.
    TEST_setOpenAttemptHook({});
    (void)dbe::workspace::closeAll();
    // Tests select other areas (area 3, for one), so area 1 is selected again for the next test.
    dbe::workspace::select(1);
    gui::ScriptedTest::TearDown();
  }

  std::filesystem::path table() const { return drive_.root() / "data" / "APMSTRFL.DBF"; }

  // A peer that holds the vendor table exclusively until its second step.
  std::vector<PeerProcess::Step> holdExclusively() {
    // The path is copied into the step so that the lambda keeps its own value when the step runs
    // in the forked peer.
    const std::filesystem::path t = table();
    return {[t] {
              dbe::OpenOptions o;
              o.shared = false;
              // Area 200 lies in the peer's own range, so it never touches an area the test uses;
              // 0 means the exclusive open succeeded, and the test checks that with peer.step().
              return dbe::workspace::use(t, o, 200).isOk() ? 0 : 1;
            },
            [] { return dbe::workspace::closeArea(200).isOk() ? 0 : 1; }};
  }

  TestDrive drive_;
};

// The name has blanks around it, and the open still succeeds with the bare file name as alias. It
// stays in the selected area 3 and brings its one tag along.
TEST_F(KovOpenTest, AFreeTableOpensSharedInTheCurrentAreaUnderItsFileName) {
  dbe::workspace::select(3);
  EXPECT_TRUE(kov_OpenDBF(Value("  \\data\\apmstrfl ")));
  EXPECT_EQ(dbe::workspace::selected(), 3);
  dbe::WorkArea* a = dbe::workspace::area();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->alias(), "APMSTRFL");  // the engine keeps aliases in upper case
  EXPECT_TRUE(a->isShared());
  EXPECT_FALSE(a->isReadOnly());
  EXPECT_EQ(a->tagNames(), std::vector<std::string>{"APMSTRFL"});
  EXPECT_TRUE(script().messages().empty());

  // Again in a new area: the alias is in use, so the area that has it is selected.
  dbe::workspace::select(1);
  // The alias APMSTRFL is already open in area 3, so no second copy is opened: area 3 becomes
  // selected and the open count stays at 1.
  EXPECT_TRUE(kov_OpenDBF(Value("\\data\\apmstrfl"), Value(false), Value(true)));
  EXPECT_EQ(dbe::workspace::selected(), 3);
  EXPECT_EQ(dbe::workspace::openCount(), 1);
  EXPECT_TRUE(script().messages().empty());
}

// Each argument here has a type the routine does not take (text or a number for flags, a number
// for the driver name, an array for read-only), so each falls back to its default: shared,
// writable, opened in the current area 1.
TEST_F(KovOpenTest, ArgumentsOfAnotherTypeTakeTheirDefaults) {
  EXPECT_TRUE(kov_OpenDBF(Value("\\data\\apmstrfl"), Value("yes"), Value(1), Value(7), Value(),
                          Value::array()));
  dbe::WorkArea* a = dbe::workspace::area();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(dbe::workspace::selected(), 1);
  EXPECT_TRUE(a->isShared());
  EXPECT_FALSE(a->isReadOnly());
  ASSERT_TRUE(dbe::workspace::closeAll().isOk());

  // With the right types: a true second argument opens exclusively, the fifth names the alias and
  // a true sixth opens read-only.
  EXPECT_TRUE(kov_OpenDBF(Value("\\data\\apmstrfl"), Value(true), Value(true), Value("FOXCDX"),
                          Value("VEND"), Value(true)));
  a = dbe::workspace::area();
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->isShared());
  EXPECT_TRUE(a->isReadOnly());
  EXPECT_EQ(a->alias(), "VEND");
}

TEST_F(KovOpenTest, AnIndexFileThatFailsLeavesTheTableOpenAndCountsAsSuccess) {
  // The index file is named after the alias: VEND.CDX does not exist.
  EXPECT_TRUE(kov_OpenDBF(Value("\\data\\apmstrfl"), {}, {}, {}, Value("VEND")));
  dbe::WorkArea* a = dbe::workspace::area();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->alias(), "VEND");
  EXPECT_TRUE(script().messages().empty());
}

TEST_F(KovOpenTest, ATableHeldExclusivelyElsewhereAsksUntilItIsFree) {
  // The peer is forked before the test opens anything, and its first step must have taken the
  // table exclusively.
  PeerProcess peer(holdExclusively());
  ASSERT_EQ(peer.step(), 0);
  // The peer lets go while the user reads the first box; Retry then opens the table.
  TEST_setOpenAttemptHook([&](int attempt) {
    if (attempt == 2) {
      EXPECT_EQ(peer.step(), 0);
    }
  });
  script().answer(1);
  EXPECT_TRUE(kov_OpenDBF(Value("\\data\\apmstrfl")));
  ASSERT_NE(dbe::workspace::area(), nullptr);
  EXPECT_EQ(dbe::workspace::area()->alias(), "APMSTRFL");
  const auto shown = script().messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "alert");
  EXPECT_EQ(shown[0].title, "Error Warning");
  EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Retry", "Quit"}));
  // The file-name line is the argument as given with ".dbf" appended and a trailing blank.
  EXPECT_EQ(shown[0].lines, (std::vector<std::string>{
                                "Unable to continue.  ",
                                "The file can not be shared and is opened by another user",
                                "File Name: \\data\\apmstrfl.dbf ",
                                " Please wait a few moments and retry", " "}));
}

TEST_F(KovOpenTest, QuitWhileTheTableIsHeldReturnsFalse) {
  PeerProcess peer(holdExclusively());
  ASSERT_EQ(peer.step(), 0);
  // The peer never lets go here, so the first Retry brings a second box and Quit then returns
  // false. The alias is left open in no area.
  script().answer(1).answer(2);  // Retry once more, then Quit
  EXPECT_FALSE(kov_OpenDBF(Value("\\data\\apmstrfl"), Value(true)));
  EXPECT_EQ(script().messages().size(), 2u);
  EXPECT_EQ(dbe::workspace::areaOfAlias("apmstrfl"), 0);
}

TEST_F(KovOpenTest, AnUnclassifiedErrorOffersRetryInAPlainBox) {
  // An error with genCode kErrNone raised at try 1 falls under no known class, so the plain
  // "Unknown error" box with Retry is shown; try 2 raises nothing and opens.
  TEST_setOpenAttemptHook([](int attempt) {
    if (attempt == 1) {
      rt::Error e;
      e.genCode = rt::kErrNone;
      e.description = "something odd";
      rt::raiseError(e);
    }
  });
  script().answer(1);
  EXPECT_TRUE(kov_OpenDBF(Value("\\data\\apmstrfl")));
  auto shown = script().messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].kind, "messagebox");
  EXPECT_EQ(shown[0].lines, std::vector<std::string>{"Unknown error encountered!"});
  EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"Retry", "Quit"}));
  ASSERT_TRUE(dbe::workspace::closeAll().isOk());

  // Closing the box gives up.
  TEST_setOpenAttemptHook([](int) {
    rt::Error e;
    rt::raiseError(e);
  });
  script().answer(0);
  EXPECT_FALSE(kov_OpenDBF(Value("\\data\\apmstrfl")));
  EXPECT_EQ(script().messages().size(), 2u);
}

// ---- guard tables: what a failed open of each name shows ----

struct GuardCase {
  // Passed to kov_OpenDBF as given; the case-insensitive pairs show the guard names match
  // regardless of case.
  const char* name;
  bool exclusive;
  // Queued in order as box answers: 1 is Retry, 2 is Quit.
  std::vector<int> answers;
  // The boxes expected: each box's lines; buttons Retry/Quit when `retry`.
  std::vector<std::vector<std::string>> boxes;
  bool retry;
};

// The box expected for cdxlist, shown with one button and no retry, whether the open is shared or
// exclusive.
const std::vector<std::string> kReindex = {
    "Reindex is being run. ", "Login can not Continue during Reindex Process ",
    "Please try again in a few minutes ", "File Name: cdxlist.dbf "};

const std::vector<std::string> kSettlementsRunning = {
    "Stop!! Settlements is Running. ",
    "This Procedure can not Continue during Settlement Processing ",
    "Please try again after Settlements have processed ", "File Name: stopen.dbf "};

const std::vector<std::string> kSettlementFiles = {
    "Unable to continue.  ",
    "Settlement files can not be shared. There is a file opened by",
    "another user. Check for users in the following programs:",
    "All Settlement programs, Add/Update Vouchers in Accounts",
    "Payables, Manual Check Input in Cash Disbursements and Advance",
    "including Advance lookup in Operations",
    "File Name: STOPEN.dbf ",
    " Remove all users out of the listed programs and select retry",
    " "};

// The box for a table held by another user that no guard name covers; `file` is the name as passed
// plus ".dbf".
std::vector<std::string> generic(const std::string& file) {
  return {"Unable to continue.  ",
          "The file can not be shared and is opened by another user",
          "File Name: " + file + " ",
          " Please wait a few moments and retry",
          " "};
}

class GuardTableTest : public KovOpenTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardTableTest, AFailedOpenTellsWhichJobIsInTheWay) {
  const GuardCase& c = GetParam();
  for (int a : c.answers) script().answer(a);
  // The handler in force before the call is in force after it.
  std::vector<std::string> caught;
  // Installed before the call, so that the checks at the end show that kov_OpenDBF left this
  // handler in force and did not keep one of its own.
  rt::ScopedErrorHandler mine([&](const rt::Error& e) { caught.push_back(e.description); });

  // No case ends in an open table: the guard tables do not exist in the test drive, and the Retry
  // cases end with Quit.
  EXPECT_FALSE(kov_OpenDBF(Value(c.name), Value(c.exclusive)));

  const auto shown = script().messages();
  ASSERT_EQ(shown.size(), c.boxes.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].title, "Error Warning");
    EXPECT_EQ(shown[i].lines, c.boxes[i]);
    if (c.retry) {
      EXPECT_EQ(shown[i].buttons, (std::vector<std::string>{"Retry", "Quit"}));
    } else {
      EXPECT_EQ(shown[i].buttons.size(), 1u);
    }
  }
  rt::Error later;
  later.genCode = rt::kErrOpen;
  later.description = "later";
  // raiseError calls the handler in force and then throws; a caught list holding only "later"
  // shows the open's own errors never reached this handler.
  EXPECT_THROW(rt::raiseError(later), rt::ErrorException);
  EXPECT_EQ(caught, std::vector<std::string>{"later"});
}

// ckform and emailini fail without any box. Shared stopen shows one single-button box, while
// exclusive STOPEN offers Retry and shows its box again after the first answer. A name with a
// directory, or with its own ".dbf", matches no guard and gets the generic box.
INSTANTIATE_TEST_SUITE_P(
    Names, GuardTableTest,
    ::testing::Values(
        GuardCase{"ckform", false, {}, {}, false},
        GuardCase{"CKFORM", true, {}, {}, false},
        GuardCase{"emailini", false, {}, {}, false},
        GuardCase{"EmailIni", true, {}, {}, false},
        GuardCase{"cdxlist", false, {}, {kReindex}, false},
        GuardCase{"cdxlist", true, {}, {kReindex}, false},
        GuardCase{"stopen", false, {}, {kSettlementsRunning}, false},
        GuardCase{"STOPEN", true, {1, 2}, {kSettlementFiles, kSettlementFiles}, true},
        // With a directory, no guard name matches.
        GuardCase{"\\data\\cdxlist", false, {2}, {generic("\\data\\cdxlist.dbf")}, true},
        GuardCase{"\\data\\ckform", false, {2}, {generic("\\data\\ckform.dbf")}, true},
        GuardCase{"\\data\\stopen", true, {2}, {generic("\\data\\stopen.dbf")}, true},
        GuardCase{"\\data\\stopen", false, {2}, {generic("\\data\\stopen.dbf")}, true},
        GuardCase{"\\data\\emailini", false, {2}, {generic("\\data\\emailini.dbf")}, true},
        // The extension is always appended.
        GuardCase{"apmstrfl.dbf", false, {2}, {generic("apmstrfl.dbf.dbf")}, true}));

}  // namespace
}  // namespace tables
