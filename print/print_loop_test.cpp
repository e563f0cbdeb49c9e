// The output chooser's results and its loop: OK and Cancel, the loop buttons, the close box,
// and Print_Loop running the job as often as the user asks.
#include "print/print_loop.h"

#include <gtest/gtest.h>

#include "gui/hot_keys.h"
#include "print/print_choice.h"
#include "print/print_test_util.h"
#include "runtime/keys.h"
#include "runtime/routines.h"

namespace print {
namespace {

using rt::Value;

// Print_Choice cases on the shared fixture: user_ holds the scripted answers the dialogs consume
// in turn, and slot()/setSlot() read and write the print options record.
class PrintChoiceTest : public PrintFixture {};

// Slot 17 is written only on a confirmation. A Cancel (whose result prints as the logical false)
// and the close box both leave the earlier title in place.
TEST_F(PrintChoiceTest, OkConfirmsAndStoresTheTitleCancelKeepsTheOldTitle) {
  setSlot(kSlotTitle, Value("earlier"));
  user_->cancel();
  EXPECT_EQ(Print_Choice(Value("vendorpo"), Value(1), Value(), Value(false)).debugString(), ".F.");
  EXPECT_EQ(slot(kSlotTitle).text(), "earlier");
  user_->close();
  EXPECT_FALSE(Print_Choice(Value("vendorpo"), Value(1), Value(), Value()).isTrue());
  EXPECT_EQ(slot(kSlotTitle).text(), "earlier");
  user_->confirm();
  EXPECT_TRUE(Print_Choice(Value("vendorpo"), Value(1), Value(), Value()).isTrue());
  EXPECT_EQ(slot(kSlotTitle).text(), "vendorpo");
}

// Controls write their bound slots while the dialog runs, so picking "Send to File" and then
// cancelling still leaves slot 1 at the file mode; a cancel does not roll the record back.
TEST_F(PrintChoiceTest, WhatTheControlsWroteStaysAfterACancel) {
  user_->choose("Send to File").set("cOutputFile", "kept.txt").cancel();
  EXPECT_FALSE(Print_Choice(Value("vendorpo"), Value(1), Value(), Value()).isTrue());
  EXPECT_EQ(slot(kSlotMode).number(), kModeFile);
}

// One way of leaving the loop-mode chooser: the button pressed, the number Print_Choice must
// answer, and whether slot 17 then holds the title as text.
struct LoopExit {
  const char* name;
  std::string button;  // empty: the close box
  double result;
  bool titleStored;
};

class LoopButtonsTest : public PrintFixture, public ::testing::WithParamInterface<LoopExit> {};

// With the fourth argument true the chooser has no standard buttons; its three loop controls sit
// on row 23 at columns 1, 20 and 39, and "Print and Exit" carries the OK control id.
TEST_P(LoopButtonsTest, EachLoopButtonAnswersItsCode) {
  bool sawButtons = false;
  user_->inspect([&](const gui::ShownDialog& d) {
    sawButtons = true;
    EXPECT_TRUE(d.buttons.empty());  // no OK and Cancel in loop mode
    const gui::ShownControl* exit = d.control("Print and Exit");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->id, "DCGUI_BUTTON_OK");
    EXPECT_EQ(exit->row, 23);
    EXPECT_EQ(exit->col, 1);
    EXPECT_EQ(d.control("Print and Loop")->col, 20);
    EXPECT_EQ(d.control("Cancel")->col, 39);
  });
  // An empty button name stands for closing the dialog by its close box.
  if (GetParam().button.empty()) {
    user_->close();
  } else {
    user_->press(GetParam().button);
  }
  // Loop mode answers a number: 1 for Print and Exit, 2 for Print and Loop, 0 for Cancel or the
  // close box, and only the two print buttons store the title.
  const Value r = Print_Choice(Value("vendorpo"), Value(1), Value(), Value(true));
  EXPECT_TRUE(sawButtons);
  ASSERT_TRUE(r.isNumber());
  EXPECT_EQ(r.number(), GetParam().result);
  EXPECT_EQ(slot(kSlotTitle).isText(), GetParam().titleStored);
}

// The last argument turns each row's name into the test name, e.g.
// Buttons/LoopButtonsTest.EachLoopButtonAnswersItsCode/close_box.
INSTANTIATE_TEST_SUITE_P(Buttons, LoopButtonsTest,
                         ::testing::Values(LoopExit{"print_and_exit", "Print and Exit", 1, true},
                                           LoopExit{"print_and_loop", "Print and Loop", 2, true},
                                           LoopExit{"cancel", "Cancel", 0, false},
                                           LoopExit{"close_box", "", 0, false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The caller's private noemail is false, yet "Send by Email" is disabled: the chooser declares a
// private of its own by that name, which hides the caller's during the call and leaves the
// caller's unchanged.
TEST_F(PrintChoiceTest, NoEmailIsAPrivateOfTheCallThatDisablesEmail) {
  rt::PrivateFrame outer;
  rt::privateDeclare("noemail", Value(false));
  bool seen = false;
  user_
      ->inspect([&](const gui::ShownDialog& d) {
        seen = true;
        EXPECT_FALSE(d.control("Send by Email")->state.enabled);
      })
      .cancel();
  (void)Print_Choice(Value("vendorpo"), Value(1), Value(), Value());
  EXPECT_TRUE(seen);
  // The caller's own variable of that name is untouched.
  EXPECT_FALSE(rt::var("noemail").logical());
}

// The e-mail settings editor runs inside the open chooser and clears the flag by name; it then
// reaches the chooser's own private, and "Send by Email" opens up.
TEST_F(PrintChoiceTest, ClearingNoEmailFromInsideTheOpenChooserEnablesEmail) {
  constexpr int kKeyF2 = -1;
  // The previous activation state and key binding are kept so both can be put back after the call.
  const bool wasActive = gui::setKeyActive(true);
  // The handler assigns noemail by name without declaring it, so the lookup reaches the innermost
  // private, which is the chooser's own while the dialog is open.
  const Value previous = rt::setKey(kKeyF2, Value::callable([](rt::Args&) {
                                      rt::varSet("noemail", Value(false));
                                      return Value();
                                    }));
  bool before = true;
  bool after = false;
  user_
      ->inspect(
          [&](const gui::ShownDialog& d) { before = d.control("Send by Email")->state.enabled; })
      .key(kKeyF2)
      .inspect(
          [&](const gui::ShownDialog& d) { after = d.control("Send by Email")->state.enabled; })
      .choose("Send by Email")
      .confirm();
  EXPECT_TRUE(Print_Choice(Value("vendorpo"), Value(1), Value(), Value()).isTrue());
  (void)rt::setKey(kKeyF2, previous);
  gui::setKeyActive(wasActive);
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
  EXPECT_EQ(slot(kSlotMode).number(), kModeEmail);
  // No noemail remains after the call: the chooser's private left with it, and the handler's
  // assignment made no new variable.
  EXPECT_FALSE(rt::varExists("noemail"));  // gone with the call
}

TEST_F(PrintChoiceTest, ThePdfDriverIsLookedForAfreshAtEveryRedisplay) {
  std::vector<std::string> names;
  (void)TEST_setPrinterNames([&names] { return names; });
  setSlot(kSlotMode, Value(kModeFile));
  bool before = true;
  bool after = false;
  user_
      ->inspect([&](const gui::ShownDialog& d) {
        before = d.control("Acrobat (.PDF)")->state.enabled;
        names = {"Win2PDF"};  // installed while the dialog is open
      })
      .choose("Text (.TXT)")
      .inspect(
          [&](const gui::ShownDialog& d) { after = d.control("Acrobat (.PDF)")->state.enabled; })
      .cancel();
  (void)Print_Choice(Value("vendorpo"), Value(1), Value(), Value());
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
}

// job() returns a print job that only counts its runs in runs_, so each test can check how often
// Print_Loop ran it.
class PrintLoopTest : public PrintFixture {
 protected:
  Value job() {
    return Value::callable([this](rt::Args&) {
      ++runs_;
      return Value();
    });
  }
  int runs_ = 0;
};

// With lEmail nil the guarded default false selects loop mode; Cancel answers 0 there, which ends
// the loop before any run.
TEST_F(PrintLoopTest, CancelInTheFirstDialogRunsNothingAndAnswersTrue) {
  user_->press("Cancel");
  EXPECT_TRUE(Print_Loop(Value("vendorpo"), Value(1), Value(), job()));
  EXPECT_EQ(runs_, 0);
}

// Each "Print and Loop" (2) runs the job and shows the chooser again; "Print and Exit" (1) runs it
// once more and stops. That makes three dialogs, three runs and no queued answer left.
TEST_F(PrintLoopTest, PrintAndLoopTwiceThenPrintAndExitRunsThreeTimes) {
  user_->press("Print and Loop").press("Print and Loop").press("Print and Exit");
  EXPECT_TRUE(Print_Loop(Value("vendorpo"), Value(1), Value(false), job()));
  EXPECT_EQ(runs_, 3);
  EXPECT_EQ(user_->dialogs().size(), 3u);
  EXPECT_EQ(user_->answersLeft(), 0u);
}

// After one loop pass the close box answers 0, ending the loop with no further run.
TEST_F(PrintLoopTest, PrintAndLoopThenTheCloseBoxRunsOnce) {
  user_->press("Print and Loop").close();
  EXPECT_TRUE(Print_Loop(Value("vendorpo"), Value(1), Value(), job()));
  EXPECT_EQ(runs_, 1);
}

// With lEmail true Print_Loop calls the chooser once, in OK/Cancel mode. The non-text recipient
// argument makes prepareChoices fill slot 9 with 100 blanks. The queued cancel is consumed by the
// second call, which runs nothing.
TEST_F(PrintLoopTest, ASinglePassShowsOkAndCancelWithBlankRecipients) {
  user_
      ->inspect([](const gui::ShownDialog& d) {
        EXPECT_EQ(d.buttons.size(), 2u);
        EXPECT_EQ(d.control("Print and Loop"), nullptr);
      })
      .confirm()
      .cancel();
  EXPECT_TRUE(Print_Loop(Value("vendorpo"), Value(1), Value(true), job()));
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(slot(kSlotRecipients).text(), std::string(100, ' '));
  EXPECT_TRUE(Print_Loop(Value("vendorpo"), Value(1), Value(true), job()));
  EXPECT_EQ(runs_, 1);  // the single pass cancelled
}

// Called by name with four arguments, the fourth being the callable job; the result is the same
// true.
TEST_F(PrintLoopTest, ByNameTheJobIsACallable) {
  user_->press("Print and Exit");
  rt::Args a{Value("vendorpo"), Value(1), Value(false), job()};
  EXPECT_TRUE(rt::call("PRINT_LOOP", a).isTrue());
  EXPECT_EQ(runs_, 1);
}

}  // namespace
}  // namespace print
