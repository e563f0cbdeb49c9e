// The print options record: its preparation before the output chooser, the type-guarded
// defaults, what carries over from one print run to the next, and ClearPrintVars.
#include "print/print_options.h"

#include <gtest/gtest.h>
#include <thread>

#include "print/print_choice.h"
#include "print/print_test_util.h"

namespace print {
namespace {

using rt::Value;

// A fixture with nothing of its own: user_, slot, setSlot and printers all come from PrintFixture.
class PrintOptionsTest : public PrintFixture {};

// One installed-printer list and whether the first chooser should tick PDF rather than text for
// it.
struct DriverCase {
  const char* name;
  std::vector<std::string> printers;
  bool pdf;  // "Acrobat (.PDF)" preselected
};

class FirstChooserTest : public PrintFixture, public ::testing::WithParamInterface<DriverCase> {};

// On a record never prepared before, the chooser ticks Default Printer and picks PDF only when a
// driver is installed. Cancelling still leaves that mode and format in the record.
TEST_P(FirstChooserTest, PreselectsDefaultPrinterAndTextOrPdfByTheInstalledDrivers) {
  printers(GetParam().printers);
  bool seen = false;
  // The dialog is only checked while it is shown, so `seen` proves the inspection ran; otherwise
  // the expectations inside it could pass without ever being evaluated.
  user_
      ->inspect([&](const gui::ShownDialog& d) {
        seen = true;
        EXPECT_EQ(d.title, "Printer Options");
        ASSERT_NE(d.control("Default Printer"), nullptr);
        EXPECT_TRUE(d.control("Default Printer")->state.checked);
        EXPECT_EQ(d.control("Text (.TXT)")->state.checked, !GetParam().pdf);
        EXPECT_EQ(d.control("Acrobat (.PDF)")->state.checked, GetParam().pdf);
      })
      .cancel();
  // A cancelled chooser returns false, printed as ".F.". Twenty-five blanks stand for an empty
  // e-mail address.
  EXPECT_EQ(Print_Choice(Value("vendorpo"), Value(1), Value(std::string(25, ' ')), Value(false))
                .debugString(),
            ".F.");
  EXPECT_TRUE(seen);
  // Cancelling does not roll back the preparation: mode and text format hold the preselected
  // values afterwards.
  EXPECT_EQ(slot(kSlotMode).number(), kModeDefaultPrinter);
  EXPECT_EQ(slot(kSlotTextFormat).logical(), !GetParam().pdf);
}

// "bullzip_any_case" shows that the match ignores case. In "other_printers", a printer named just
// "PDF" is no driver, so text stays ticked.
INSTANTIATE_TEST_SUITE_P(
    Drivers, FirstChooserTest,
    ::testing::Values(DriverCase{"none", {}, false},
                      DriverCase{"other_printers", {"HP LaserJet", "PDF"}, false},
                      DriverCase{"win2pdf", {"HP LaserJet", "Win2PDF"}, true},
                      DriverCase{"bullzip_any_case", {"bullzip pdf printer"}, true},
                      // The program's comparison is not exact: a longer name that begins with
                      // a driver's name counts.
                      DriverCase{"name_beginning_with_a_driver", {"Win2PDF Pro"}, true},
                      DriverCase{"driver_name_inside_another", {"My Win2PDF"}, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The copies argument, with the layout and copy count expected in the record afterwards.
struct CopiesCase {
  const char* name;
  Value nCopies;
  double layout;  // slot 2
  double copies;  // slot 18
};

class CopiesTest : public PrintFixture, public ::testing::WithParamInterface<CopiesCase> {};

// A count of 2 or 3 picks layout 2 or 3 with one copy. Any other number is kept as the copy count
// with layout 1, even 0. A missing or text argument gives 1 copy, so "2" does not pick landscape.
TEST_P(CopiesTest, TwoAndThreeSelectALayoutWithOneCopy) {
  user_->cancel();
  (void)Print_Choice(Value("vendorpo"), GetParam().nCopies, Value(), Value());
  EXPECT_EQ(slot(kSlotLayout).number(), GetParam().layout);
  EXPECT_EQ(slot(kSlotCopies).number(), GetParam().copies);
}

INSTANTIATE_TEST_SUITE_P(Counts, CopiesTest,
                         ::testing::Values(CopiesCase{"one", Value(1), 1, 1},
                                           CopiesCase{"two_landscape", Value(2), 2, 1},
                                           CopiesCase{"three_condensed", Value(3), 3, 1},
                                           CopiesCase{"five", Value(5), 1, 5},
                                           CopiesCase{"zero_kept", Value(0), 1, 0},
                                           CopiesCase{"missing", Value(), 1, 1},
                                           CopiesCase{"text", Value("2"), 1, 1}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// The e-mail argument and the exact 100-character text expected in the recipients slot.
struct RecipientCase {
  const char* name;
  Value cEmail;
  std::string expected;
};

class RecipientTest : public PrintFixture, public ::testing::WithParamInterface<RecipientCase> {};

// Text is padded with blanks to 100 characters; 101 characters lose the last one. Anything that is
// not text leaves 100 blanks.
TEST_P(RecipientTest, TheRecipientTextIsPaddedOrCutToOneHundred) {
  user_->cancel();
  (void)Print_Choice(Value("vendorpo"), Value(1), GetParam().cEmail, Value());
  ASSERT_TRUE(slot(kSlotRecipients).isText());
  EXPECT_EQ(slot(kSlotRecipients).text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecipientTest,
    ::testing::Values(RecipientCase{"short", Value("ap@example.com"),
                                    padRight("ap@example.com", 100)},
                      RecipientCase{"over_one_hundred", Value(std::string(99, 'a') + "bc"),
                                    std::string(99, 'a') + "b"},
                      RecipientCase{"not_a_text", Value(true), std::string(100, ' ')},
                      RecipientCase{"missing", Value(), std::string(100, ' ')}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The first run confirms Send to File with out.txt, stored padded to 45. The second chooser keeps
// the mode, but the file, address and memo fields start over, and the address comes from the new
// argument.
TEST_F(PrintOptionsTest, TheModeCarriesOverWhileFileAddressesAndMemoStartBlankAgain) {
  user_->choose("Send to File").set("cOutputFile", "out.txt").confirm();
  EXPECT_TRUE(
      Print_Choice(Value("vendorpo"), Value(1), Value("first@example.com"), Value()).isTrue());
  EXPECT_EQ(slot(kSlotFileName).text(), padRight("out.txt", 45));
  // The memo is written straight into the record between runs, to show that the next preparation
  // blanks it.
  setSlot(kSlotMemo, Value("a note"));

  user_
      ->inspect([](const gui::ShownDialog& d) {
        EXPECT_TRUE(d.control("Send to File")->state.checked);
        EXPECT_EQ(d.control("cOutputFile")->state.text, "");
        EXPECT_EQ(d.control("cEmailAddress")->state.text, "second@example.com");
        EXPECT_EQ(d.control("cEmailMemo")->state.text, "");
      })
      .cancel();
  EXPECT_FALSE(
      Print_Choice(Value("vendorpo"), Value(1), Value("second@example.com"), Value()).isTrue());
  EXPECT_EQ(slot(kSlotMode).number(), kModeFile);
  EXPECT_EQ(slot(kSlotFileName).text(), std::string(45, ' '));
  EXPECT_EQ(slot(kSlotRecipients).text(), padRight("second@example.com", 100));
  EXPECT_EQ(slot(kSlotMemo).text(), "");
}

// `before` is stored in the slot first; `after` is what the slot must hold once a cancelled
// chooser has prepared the record.
struct DefaultCase {
  const char* name;
  int slot;
  Value before;
  Value after;
};

class DefaultsTest : public PrintFixture, public ::testing::WithParamInterface<DefaultCase> {};

// Both the printed form and the kind are compared, so a value of the wrong type cannot pass just
// by printing the same.
TEST_P(DefaultsTest, AValueOfTheRightTypeStaysAnyOtherIsReplaced) {
  setSlot(GetParam().slot, GetParam().before);
  user_->cancel();
  (void)Print_Choice(Value("vendorpo"), Value(1), Value(), Value());
  EXPECT_EQ(slot(GetParam().slot).debugString(), GetParam().after.debugString());
  EXPECT_EQ(slot(GetParam().slot).kind(), GetParam().after.kind());
}

// Only the type decides. An out-of-range mode 7 stays because it is a number, and a blank font
// stays because it is text. A number in the format slot becomes true, and slots the chooser does
// not own are left as they are.
INSTANTIATE_TEST_SUITE_P(
    Slots, DefaultsTest,
    ::testing::Values(
        DefaultCase{"mode_empty", kSlotMode, Value(), Value(4)},
        DefaultCase{"mode_text", kSlotMode, Value("5"), Value(4)},
        DefaultCase{"mode_out_of_table_stays", kSlotMode, Value(7), Value(7)},
        DefaultCase{"format_number", kSlotTextFormat, Value(0), Value(true)},
        DefaultCase{"format_false_stays", kSlotTextFormat, Value(false), Value(false)},
        // The font is padded to 30 while the chooser is open, trimmed after it.
        DefaultCase{"font_empty", kSlotFont, Value(), Value("11.Lucida Console Bold")},
        DefaultCase{"font_blank_stays", kSlotFont, Value("   "), Value("")},
        DefaultCase{"font_kept", kSlotFont, Value(" 10.Arial  "), Value("10.Arial")},
        DefaultCase{"title_untouched", kSlotTitle, Value("old"), Value("old")},
        DefaultCase{"unused_slot", 5, Value(), Value()}),
    [](const auto& tc) { return std::string(tc.param.name); });

// ClearPrintVars pads the recipients to 45 blanks, not the 100 the chooser uses. It leaves the
// mode alone, so the destination carries over.
TEST_F(PrintOptionsTest, ClearPrintVarsResetsTheFieldsOfOneRun) {
  setSlot(kSlotMode, Value(6));
  setSlot(kSlotFileName, Value("out.txt"));
  setSlot(kSlotRecipients, Value("a@example.com"));
  setSlot(kSlotMemo, Value("memo"));
  ClearPrintVars();
  EXPECT_EQ(slot(kSlotFileName).text(), std::string(45, ' '));
  EXPECT_EQ(slot(kSlotRecipients).text(), std::string(45, ' '));
  EXPECT_EQ(slot(kSlotMemo).text(), "");
  EXPECT_EQ(slot(kSlotMode).number(), 6);
}

// Slots are numbered 1 to 20. Writes to 0 or 21 are dropped without growing the record, and a
// resize is undone by the next preparation.
TEST_F(PrintOptionsTest, TheRecordHasTwentySlotsAndIgnoresWritesBeyondThem) {
  PrintOptions& o = saPrintOptions();
  EXPECT_EQ(o.size(), 20);
  for (int i = 1; i <= 20; ++i) EXPECT_TRUE(slot(i).isNil()) << i;
  o.set(21, Value(1));
  o.set(0, Value(1));
  EXPECT_EQ(o.size(), 20);
  EXPECT_TRUE(o.get(21).isNil());
  o.resize(25);
  user_->cancel();
  (void)Print_Choice(Value("vendorpo"), Value(1), Value(), Value());
  EXPECT_EQ(o.size(), 20);
}

// Two report threads preparing and reading the record at once share it without a data race
// (run under the thread sanitizer to see the guard work); the record keeps one meaning: what
// the last writer wrote.
TEST_F(PrintOptionsTest, TwoThreadsShareTheOneRecord) {
  // Each iteration prepares the record with copy counts 0 to 3, then writes its own mode and reads
  // the recipients. The two threads differ only in the mode they write.
  auto worker = [](int mode) {
    for (int i = 0; i < 2000; ++i) {
      Value copies(i % 4);
      prepareLayout(copies);
      prepareChoices(Value("a@example.com"), copies);
      saPrintOptions().set(kSlotMode, Value(mode));
      (void)saPrintOptions().text(kSlotRecipients);
    }
  };
  std::thread a(worker, 5);
  std::thread b(worker, 6);
  a.join();
  b.join();
  // Whichever thread wrote last decides the mode, so either 5 or 6 passes. Both threads prepare
  // the same address, so the recipients have only one possible value.
  const double mode = slot(kSlotMode).number();
  EXPECT_TRUE(mode == 5 || mode == 6);
  EXPECT_EQ(slot(kSlotRecipients).text(), padRight("a@example.com", 100));
}

}  // namespace
}  // namespace print
