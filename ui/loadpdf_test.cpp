/*
 * Drives Loadpdf from a small chooser dialog built on DriveTest. The answers are queued with
 * script() first, then runFromChooser shows the chooser, whose button calls Loadpdf, and each
 * queued step is used by the next dialog shown. The tests check what the prompt showed, whether
 * the installer ran according to its run log, that pdfinstall ends false and that the chooser was
 * refreshed.
 */
#include "loadpdf.h"

#include <gtest/gtest.h>

#include "gui/dialog_run.h"
#include "runtime/error.h"
#include "runtime/variables.h"
#include "ui_test_util.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

class LoadpdfTest : public test::DriveTest {
 protected:
  void SetUp() override {
    test::DriveTest::SetUp();
    // Loadpdf raises a runtime error without QQFOUR, so every test declares it. The last test
    // clears the session again to reach that error.
    rt::sessionDeclare("QQFOUR", rt::Value("{1,15}"));
  }

  // The output chooser stand-in: its button runs Loadpdf with the chooser's list; cWatch shows
  // the new value only when the chooser is refreshed.
  void runFromChooser() {
    // pdfinstall starts true in the chooser's frame, so the test can see Loadpdf turn it false. It
    // is read before that frame ends.
    rt::PrivateFrame frame;
    frame.declare("pdfinstall", rt::Value(true));
    frame.declare("cWatch", rt::Value("before"));
    gui::GetList chooser;
    chooser.addGet({1, 1}, gui::getAnchorCB("cWatch"), 10).withId("cWatch");
    chooser.addPushButton({2, 1}, {12, 1}, "PDF Driver", gui::action([&chooser] {
                            rt::varSet("cWatch", rt::Value("after"));
                            Loadpdf(chooser);
                          }));
    gui::ReadGuiOptions o;
    o.title = "Printer Options";
    o.buttons = gui::kButtonsOkCancel;
    (void)gui::readGui(chooser, o);
    pdfinstall_ = rt::var("pdfinstall");
  }
  // Queued after Loadpdf's own answers, this step sees the chooser once control returns to it.
  // cWatch must already show "after", and then the chooser is cancelled.
  void expectChooserRefreshed() {
    script()
        .inspect([](const gui::ShownDialog& d) {
          EXPECT_EQ(d.control("cWatch")->state.text, "after") << "the chooser was not refreshed";
        })
        .cancel();
  }

  rt::Value pdfinstall_;
};

// The script presses the button, inspects the prompt and cancels it, then checks the chooser and
// cancels it too.
TEST_F(LoadpdfTest, TheDialogExplainsAndOffersTheInstaller) {
  script()
      .press("PDF Driver")
      .inspect([](const gui::ShownDialog& d) {
        EXPECT_EQ(d.title, "");
        EXPECT_EQ(d.buttons, (std::vector<std::string>{"OK", "Cancel"}));
        const std::vector<LoadpdfLine>& text = loadpdfText();
        // One control per explanation row plus the check box, with the rows first in loadpdfText
        // order.
        ASSERT_EQ(d.controls.size(), text.size() + 1);
        for (size_t i = 0; i < text.size(); ++i) {
          EXPECT_EQ(d.controls[i].caption, text[i].text);
          EXPECT_EQ(d.controls[i].row, text[i].row);
          EXPECT_EQ(d.controls[i].col, 1);
        }
        EXPECT_EQ(text[0].row, 1);
        // text[7] is the eighth and last row, because rows 3 and 8 are skipped.
        EXPECT_EQ(text[7].row, 10);
        const gui::ShownControl* box = d.control("Install Win2PDF");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->kind, "checkbox");
        EXPECT_EQ(box->row, 12);
        EXPECT_FALSE(box->state.checked);
      })
      .cancel();
  expectChooserRefreshed();
  runFromChooser();
}

// Whether the box is ticked, whether OK is pressed, and whether the installer must then have run.
struct AnswerCase {
  const char* name;
  bool tick;
  bool confirm;
  bool runs;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

const AnswerCase kAnswers[] = {
    {"CancelRunsNothing", true, false, false},
    {"OkUntickedRunsNothing", false, true, false},
    {"OkTickedRunsTheInstallerOnce", true, true, true},
};

class LoadpdfAnswerTest : public LoadpdfTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(LoadpdfAnswerTest, PdfinstallIsFalseAndTheCallerRefreshed) {
  // program() places an installer whose runs are logged. Its log must read "1:/c\n" when it ran
  // and be empty otherwise.
  const fs::path installer = program("Express/Win2PDF", "W2PDF_SETUP.EXE");
  script().press("PDF Driver");
  if (GetParam().tick) script().check("Install Win2PDF", true);
  if (GetParam().confirm) {
    script().confirm();
  } else {
    script().cancel();
  }
  expectChooserRefreshed();
  runFromChooser();
  EXPECT_EQ(ranLog(installer), GetParam().runs ? "1:/c\n" : "");
  ASSERT_TRUE(pdfinstall_.isLogical());
  EXPECT_FALSE(pdfinstall_.logical());
  // In no case may a message box appear.
  EXPECT_TRUE(script().messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, LoadpdfAnswerTest, testing::ValuesIn(kAnswers),
                         [](const auto& p) { return std::string(p.param.name); });

// With no program() call the installer is absent, yet confirming with the box ticked must still
// show no message and leave pdfinstall false.
TEST_F(LoadpdfTest, MissingInstallerShowsNothing) {
  script().press("PDF Driver").check("Install Win2PDF", true).confirm();
  expectChooserRefreshed();
  runFromChooser();
  EXPECT_TRUE(script().messages().empty());
  EXPECT_FALSE(pdfinstall_.logical());
}

// Clearing the session removes QQFOUR. The handler checks that the error names it, then throws
// Break to leave Loadpdf, and EXPECT_THROW catches it.
TEST_F(LoadpdfTest, MissingColourSetIsARuntimeError) {
  rt::sessionClearForTest();
  gui::GetList caller;
  rt::ScopedErrorHandler handler([](const rt::Error& e) {
    EXPECT_NE(e.description.find("QQFOUR"), std::string::npos) << e.description;
    throw rt::Break();
  });
  EXPECT_THROW(Loadpdf(caller), rt::Break);
}

}  // namespace
}  // namespace ui
