/*
 * Tests KOVRCLCK and KOVFLCK on a three-record vendor table, each parameterised test running once
 * per routine. A forked PeerProcess locks record 2 so that tries are refused. The lock attempt
 * hook records how many tries were made and lets the peer unlock at a chosen try, which puts the
 * release either inside the quiet retries or after the alerts start. editVendor is the C++ caller
 * whose name and line the alert must show. Separate tests cover the by-name entry, an empty work
 * area, KOVUNLCK making an appended record readable and lockable by the peer, and procedureName.
 */
#include "record_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "dbe/area/work_area.h"
#include "field_access.h"
#include "gui/gui_test_util.h"
#include "peer_process.h"
#include "runtime/error.h"
#include "runtime/routines.h"
#include "test_drive.h"

namespace tables {
namespace {

using rt::Value;

enum class Kind { kRecord, kFile };

// The place the alert names as the caller: this function and the line of its call.
unsigned gCallLine = 0;
bool editVendor(Kind kind) {
  if (kind == Kind::kRecord) {
    // The assignment and the call share one line, so __LINE__ equals the line the default CallSite
    // argument records for the call.
    gCallLine = __LINE__; return KOVRCLCK();  // NOLINT: one line, so that __LINE__ is the call's
  }
  gCallLine = __LINE__; return KOVFLCK();  // NOLINT
}

class RecordLockTest : public gui::ScriptedTest, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    gui::ScriptedTest::SetUp();
    drive_.table("APMSTRFL.DBF", {{"VENDNO", 'C', 6, 0}, {"NAME", 'C', 20, 0}},
                 {{Value("V1"), Value("ONE")}, {Value("V2"), Value("TWO")},
                  {Value("V3"), Value("THREE")}},
                 {{"APMSTRFL", "VENDNO"}});
    // tries_ ends as the number of the last try. releaseAt_ of 0 never matches, because tries
    // count from 1, so the peer keeps its lock unless a test sets it.
    TEST_setLockAttemptHook([this](int attempt) {
      tries_ = attempt;
      if (attempt == releaseAt_ && peer_ != nullptr) {
        EXPECT_EQ(peer_->step(), 0);
      }
    });
  }
  void TearDown() override {
    // Cleared before anything else because the hook captures this, which is gone after the test.
    TEST_setLockAttemptHook({});
    (void)dbe::workspace::closeAll();
    dbe::workspace::select(1);
    gui::ScriptedTest::TearDown();
  }

  std::filesystem::path table() const { return drive_.dir() / "APMSTRFL.DBF"; }

  // A peer that locks record 2 of the vendor table and lets go at its second step.
  void startPeerHoldingRecord2() {
    const std::filesystem::path t = table();
    // The peer's first step opens the table in area 200 and locks record 2; codes 1, 2 and 3 tell
    // where it failed. Its second step unlocks. Tests call this before openOn, so the fork
    // inherits no open table.
    peer_ = std::make_unique<PeerProcess>(std::vector<PeerProcess::Step>{
        [t] {
          if (!dbe::workspace::use(t, {}, 200).isOk()) return 1;
          dbe::WorkArea* a = dbe::workspace::area(200);
          bool got = false;
          if (!a->goTo(2).isOk() || !a->lockRecord(&got).isOk()) return 2;
          return got ? 0 : 3;
        },
        [] { return dbe::workspace::area(200)->unlock().isOk() ? 0 : 1; }});
    ASSERT_EQ(peer_->step(), 0);
  }

  // The vendor table open shared in area 1, on record `recno`.
  dbe::WorkArea& openOn(std::uint32_t recno) {
    // Opened with default options in area 1, which the test treats as shared, so the peer's lock
    // can refuse this area's tries.
    EXPECT_TRUE(dbe::workspace::use(table(), {}, 1).isOk());
    dbe::WorkArea* a = dbe::workspace::area(1);
    EXPECT_TRUE(a->goTo(recno).isOk());
    return *a;
  }

  TestDrive drive_;
  std::unique_ptr<PeerProcess> peer_;
  int tries_ = 0;
  int releaseAt_ = 0;
};

TEST_P(RecordLockTest, AFreeRecordIsLockedAtTheFirstTry) {
  openOn(2);
  EXPECT_TRUE(editVendor(GetParam()));
  EXPECT_EQ(tries_, 1);
  EXPECT_TRUE(script().messages().empty());
}

TEST_P(RecordLockTest, ALockReleasedDuringTheQuickTriesNeedsNoAlert) {
  startPeerHoldingRecord2();
  openOn(2);
  // Tries 1 to 3 are refused and each is followed by a wait; at try 4 the hook unlocks the peer
  // before the lock is attempted, so the lock is got with no box.
  releaseAt_ = 4;  // the peer lets go after the third refusal, well inside the quick tries
  EXPECT_TRUE(editVendor(GetParam()));
  EXPECT_EQ(tries_, 4);
  EXPECT_TRUE(script().messages().empty());
}

// Trace: tries 1 to 6 are refused quietly while the counter climbs to 6; try 7 is refused with the
// counter above 5, so a box is shown (Retry); try 8 shows one (Retry) and try 9 one (Quit). That
// makes nine tries and three boxes.
TEST_P(RecordLockTest, ALongerHoldAsksAfterSevenTriesAndEveryTryAfter) {
  startPeerHoldingRecord2();
  openOn(2);
  script().answer(1).answer(1).answer(2);  // Retry, Retry, Quit
  EXPECT_FALSE(editVendor(GetParam()));
  EXPECT_EQ(tries_, 9);
  const auto shown = script().messages();
  ASSERT_EQ(shown.size(), 3u);
  const std::string routine = GetParam() == Kind::kRecord ? "KOVRCLCK" : "KOVFLCK";
  for (const gui::ShownMessage& m : shown) {
    EXPECT_EQ(m.title, "Error Warning");
    EXPECT_EQ(m.buttons, (std::vector<std::string>{"Retry", "Quit"}));
    ASSERT_EQ(m.lines.size(), 4u);
    // The alert text is split at ';' into these four lines. The routine's own line comes from
    // inside the lock code, so only its form is checked.
    EXPECT_EQ(m.lines[0], "Unable to lock record #2 of APMSTRFL.  ");
    EXPECT_TRUE(std::regex_match(m.lines[1], std::regex("Procedure " + routine + " -- line [1-9][0-9]*")))
        << m.lines[1];
    EXPECT_EQ(m.lines[2], "Procedure EDITVENDOR -- line " + std::to_string(gCallLine));
    EXPECT_EQ(m.lines[3], " ");
  }
}

TEST_P(RecordLockTest, RetryAfterTheOtherStationLetsGoGetsTheLock) {
  startPeerHoldingRecord2();
  openOn(2);
  // The first box appears at try 7. After Retry, the hook releases the peer at try 8 and the lock
  // succeeds, so only one box is shown.
  releaseAt_ = 8;  // while the first alert is up
  script().answer(1);
  EXPECT_TRUE(editVendor(GetParam()));
  EXPECT_EQ(tries_, 8);
  EXPECT_EQ(script().messages().size(), 1u);
}

TEST_P(RecordLockTest, AtEndOfFileTheAlertSaysEof) {
  // The record lock is refused at end of file; the table lock while another station holds a
  // record of the table.
  if (GetParam() == Kind::kFile) startPeerHoldingRecord2();
  dbe::WorkArea& a = openOn(3);
  ASSERT_TRUE(a.skip(1).isOk());
  ASSERT_TRUE(a.eof());
  script().answer(2);
  EXPECT_FALSE(editVendor(GetParam()));
  // Seven tries: six quiet refusals, then the box at try 7, answered Quit.
  EXPECT_EQ(tries_, 7);
  const auto shown = script().messages();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_FALSE(shown[0].lines.empty());
  // At end of file " (EOF) " follows the record number and is then followed by " of ", which gives
  // the two blanks before "of".
  EXPECT_EQ(shown[0].lines[0],
            "Unable to lock record #" + std::to_string(a.recNo()) + " (EOF)  of APMSTRFL.  ");
}

INSTANTIATE_TEST_SUITE_P(Routines, RecordLockTest, ::testing::Values(Kind::kRecord, Kind::kFile),
                         [](const ::testing::TestParamInfo<Kind>& p) {
                           // Names each instance after its routine, so the test names read
                           // KOVRCLCK and KOVFLCK.
                           return std::string(p.param == Kind::kRecord ? "KOVRCLCK" : "KOVFLCK");
                         });

TEST_F(RecordLockTest, ACallerByNameMayNameItsPlace) {
  registerLockRoutines();
  dbe::WorkArea& a = openOn(3);
  // After skipping past the last record, the lock fails at each try, so the box appears after
  // seven tries.
  ASSERT_TRUE(a.skip(1).isOk());  // at end of file: always refused
  script().answer(2);
  // The caller's name and line go as the two arguments, and the name is shown in upper case in the
  // third line.
  rt::Args args{Value("vendmaint"), Value(310)};
  EXPECT_FALSE(rt::call("KOVRCLCK", args).isTrue());
  const auto shown = script().messages();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0].lines.size(), 4u);
  EXPECT_EQ(shown[0].lines[2], "Procedure VENDMAINT -- line 310");
}

TEST_F(RecordLockTest, AnEmptyWorkAreaIsTheCallersError) {
  dbe::workspace::select(9);
  rt::Error got;
  rt::ScopedErrorHandler h([&](const rt::Error& e) { got = e; });
  // Area 9 holds no table: the failure reaches the handler with kErrNoTable and then throws; it is
  // not shown as a box.
  EXPECT_THROW(KOVRCLCK(), rt::ErrorException);
  EXPECT_EQ(got.genCode, rt::kErrNoTable);
  KOVUNLCK();  // nothing to release: no error
  EXPECT_TRUE(script().messages().empty());
}

class UnlockTest : public RecordLockTest {};

TEST_F(UnlockTest, AnAppendedRecordIsVisibleAndFreeElsewhereAfterUnlock) {
  const std::filesystem::path t = table();
  // Forked before openOn, and it runs nothing until step(), which comes after KOVUNLCK. It checks
  // that the fourth record exists, can be locked and holds the NAME written here (compared by
  // prefix, since the field is padded).
  PeerProcess peer({[t] {
    if (!dbe::workspace::use(t, {}, 200).isOk()) return 1;
    dbe::WorkArea* a = dbe::workspace::area(200);
    auto count = a->lastRec();
    if (!count.isOk() || count.value() != 4) return 2;
    bool got = false;
    if (!a->goTo(4).isOk() || !a->lockRecord(&got).isOk() || !got) return 3;
    auto name = a->fieldGet(a->fieldPos("NAME"));
    if (!name.isOk() || name->text().rfind("FOUR", 0) != 0) return 4;
    return 0;
  }});
  openOn(1);
  ASSERT_TRUE(dbe::workspace::area()->appendBlank().isOk());
  putField("VENDNO", Value("V4"));
  putField("NAME", Value("FOUR"));
  // Writes the buffered fields of the appended record and releases the area's locks; without it
  // the peer's step would not return 0.
  KOVUNLCK();
  EXPECT_EQ(peer.step(), 0);
}

TEST(ProcedureName, TheBareFunctionNameInUpperCase) {
  struct Case {
    const char* signature;
    const char* name;
  };
  // Trace for the third case: cut at '(' to "std::vector<int> a::{anonymous}::Walk::rows", keep
  // what follows the last blank, then what follows the last "::", which gives "rows" and then
  // ROWS. The lambda is cut at its enclosing function's '(' instead.
  constexpr Case kCases[] = {
      {"bool app::editVendor(int)", "EDITVENDOR"},
      {"void Uplog(const rt::Value&)", "UPLOG"},
      {"std::vector<int> a::{anonymous}::Walk::rows(long) const", "ROWS"},
      {"void mail::registerRoutines()::<lambda(rt::Args&)>", "REGISTERROUTINES"},
      {"int pick<std::string>(int)", "PICK"},
      {"main", "MAIN"},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(procedureName(c.signature), c.name) << c.signature;
}

}  // namespace
}  // namespace tables
