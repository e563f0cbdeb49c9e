// The output chooser with real widgets (Qt backend, offscreen): every control where the table
// of the dialog puts it, the enabled and hidden states per output mode, and the results, while
// the chooser runs on a report thread as in the program.
#include <future>
#include <gtest/gtest.h>
#include <set>

#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "gui/backend.h"
#include "gui/qt/qt_backend.h"
#include "gui/thread_group.h"
#include "print/print_choice.h"
#include "print/print_options.h"
#include "print/printer_names.h"

namespace print {
namespace {

using rt::Value;

constexpr int kWait = 5000;  // ms: a wait that ends much sooner unless something is broken

// Each test runs Print_Choice on a report thread from threads_. Meanwhile, the test thread keeps
// Qt's event loop going through QTest waits and finds and drives the widgets by object name. The
// record is reset before each test.
class PrintChoiceQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Windows that existed before the test are remembered, so TearDown reports only those this
    // test left visible.
    for (QWidget* w : QApplication::topLevelWidgets()) before_.insert(w);
    // The previous backend is kept to be restored in TearDown, and the Qt backend is used for the
    // duration of the test.
    previous_ = gui::setBackend(nullptr);
    gui::qt::useQtBackend();
    saPrintOptions().TEST_reset();
    // One PDF driver name makes pdfDriverInstalled true by default, so the PDF choices start
    // enabled unless a test replaces the list.
    drivers({"Win2PDF"});
  }
  void TearDown() override {
    // Report threads are joined first, so no chooser is still running when the printer names and
    // the backend are restored.
    threads_.joinAll();
    (void)TEST_setPrinterNames(nullptr);
    gui::setBackend(previous_);
    // Deferred deletes and pending events are flushed so closed dialogs are gone before the check
    // for leftover windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (before_.count(w) == 0 && w->isVisible()) {
        ADD_FAILURE() << "top-level widget left: " << w->objectName().toStdString();
      }
    }
  }

  // Replaces the printer names that pdfDriverInstalled sees; the lambda holds its own copy of the
  // list.
  static void drivers(std::vector<std::string> names) {
    (void)TEST_setPrinterNames([names] { return names; });
  }

  // Runs Print_Choice on a report thread; its result arrives in the future.
  std::future<Value> open(bool loop = false) {
    auto done = std::make_shared<std::promise<Value>>();
    std::future<Value> result = done->get_future();
    // The lambda owns a shared promise, so the future stays valid whichever side finishes first.
    // The title "vendorpo" and one copy are what the title and loop tests check against.
    threads_.start([done, loop] {
      done->set_value(Print_Choice(Value("vendorpo"), Value(1), Value(), Value(loop)));
    });
    return result;
  }

  // The chooser's window once it is shown.
  static QWidget* chooser() {
    // Polls for up to kWait ms and answers nullptr if no visible "Printer Options" dialog appears;
    // every caller asserts on that.
    QWidget* box = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "DialogFrame" && w->isVisible() &&
                w->windowTitle() == "Printer Options") {
              box = w;
            }
          }
          return box != nullptr;
        },
        kWait);
    return box;
  }

  template <typename T>
  static T* find(QWidget* box, const char* name) {
    // A missing widget fails the test with its name, but the null is still returned, so callers
    // guard with ASSERT_TRUE or skip the entry.
    T* w = box->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  static std::vector<QWidget*> shownChoosers() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "DialogFrame" && w->isVisible()) out.push_back(w);
    }
    return out;
  }

  // The chooser's answer, once its window has gone. A chooser that does not end is closed, so
  // that a failing test does not hang.
  static Value result(std::future<Value>& f) {
    auto ready = [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // qWaitFor processes events while it waits, which the dialog needs to finish. If the future is
    // not ready in time, visible choosers are closed so the test cannot hang.
    if (!QTest::qWaitFor(ready, kWait)) {
      ADD_FAILURE() << "the chooser did not end";
      for (QWidget* w : shownChoosers()) w->close();
      (void)QTest::qWaitFor(ready, kWait);
    }
    // Also waits until no chooser window is shown, so the next step or TearDown starts with none
    // visible.
    EXPECT_TRUE(QTest::qWaitFor([] { return shownChoosers().empty(); }, kWait));
    return f.get();
  }

  static void click(QAbstractButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    // The click lands at the centre of the radio indicator as the widget's style draws it, not at
    // the widget's centre.
    const QPoint at = b->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, b).center();
    QTest::mouseClick(b, Qt::LeftButton, {}, at);
  }

  // The top-left corner of a widget in the dialog's canvas.
  static QPoint at(QWidget* w) { return w->mapTo(w->window(), QPoint(0, 0)); }

  gui::ThreadGroup threads_;

 private:
  std::shared_ptr<gui::Backend> previous_;
  std::set<QWidget*> before_;
};

TEST_F(PrintChoiceQtTest, EveryControlIsThereWithItsCaptionPlaceFontAndTip) {
  auto f = open();
  QWidget* box = chooser();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isModal());

  // Controls without an id are named "control" plus their position in creation order: the heading
  // is 1 and the rule 2.
  auto* heading = find<QLabel>(box, "control1");
  auto* line = find<QFrame>(box, "control2");
  auto* modes = find<QGroupBox>(box, "oPrintModeGroup");
  auto* formats = find<QGroupBox>(box, "oFileFormatGroup");
  auto* email = find<QGroupBox>(box, "oPrintEmailGroup");
  ASSERT_TRUE(heading && line && modes && formats && email);
  EXPECT_EQ(heading->text(), "Select Output Mode");
  EXPECT_TRUE(QFontInfo(heading->font()).bold());
  EXPECT_EQ(heading->font().pointSizeF(), 11);
  EXPECT_EQ(modes->title(), "Print Mode");
  EXPECT_EQ(formats->title(), "File Format");
  EXPECT_EQ(email->title(), "Email");

  struct Radio {
    const char* name;
    const char* caption;
    QGroupBox* group;
    double row, col;
    const char* tip;
  };
  const Radio radios[] = {
      {"control4", "Normal Preview", modes, 1, 2, "Preview with built-in Preview Window"},
      {"control5", "Preview w/Acrobat", modes, 2, 2,
       "Preview with Acrobat Reader\nRequires Bullzip PDF driver or Win2PDF driver and Acrobat "
       "Installed "},
      {"control6", "Selected Printer", modes, 1, 25,
       "Print to any installed printer device\nSelect a printer from standard dialog"},
      {"control7", "Default Printer", modes, 2, 25, "Print to the default printer device"},
      {"control8", "Send to File", modes, 1, 47, "Create a File for emailing or Export"},
      {"control9", "Send by Email", modes, 2, 47, "Create a File for emailing or Export"},
      {"control11", "Text (.TXT)", formats, 1, 2, ""},
      {"control12", "Acrobat (.PDF)", formats, 1, 22, ""},
  };
  // One text cell, measured between two radios of the mode group.
  auto* first = find<QRadioButton>(box, "control4");
  auto* below = find<QRadioButton>(box, "control5");
  auto* right = find<QRadioButton>(box, "control6");
  ASSERT_TRUE(first && below && right);
  // One row unit is the vertical step from row 1 to row 2. One column unit is the horizontal step
  // from column 2 to column 25, divided by 23. Expected positions below are multiples of these,
  // within 2 pixels.
  const double rowUnit = below->y() - first->y();
  const double colUnit = (right->x() - first->x()) / 23.0;
  // The lower bounds catch a layout that stacks every control at one place, where every comparison
  // below would pass trivially.
  ASSERT_GT(rowUnit, 5);
  ASSERT_GT(colUnit, 2);
  for (const Radio& r : radios) {
    auto* b = find<QRadioButton>(box, r.name);
    if (b == nullptr) continue;
    EXPECT_EQ(b->text().remove('&'), r.caption) << r.name;
    EXPECT_EQ(b->parentWidget(), r.group) << r.name;
    EXPECT_EQ(b->toolTip().toStdString(), r.tip) << r.name;
    // Offsets are taken from "Normal Preview" at row 1, column 2; for example, "Send to File" at
    // column 47 is expected 45 column units to the right.
    EXPECT_NEAR(b->x() - first->x(), (r.col - 2) * colUnit, 2) << r.name;
    EXPECT_NEAR(b->y() - first->y(), (r.row - 1) * rowUnit, 2) << r.name;
  }
  // The groups at rows 2, 7 and 12, all at column 0 and 65 wide.
  EXPECT_NEAR(formats->y() - modes->y(), 5 * rowUnit, 2);
  EXPECT_NEAR(email->y() - modes->y(), 10 * rowUnit, 2);
  EXPECT_EQ(formats->x(), modes->x());
  EXPECT_EQ(email->x(), modes->x());
  EXPECT_NEAR(modes->width(), 65 * colUnit, colUnit);
  // Measured in window coordinates because the heading and the rule are not inside a group box.
  EXPECT_NEAR(at(line).y() - at(heading).y(), rowUnit, 2);

  // The output file: its label at row 2.5 of the format group, the field right after it.
  auto* fileLabel = find<QLabel>(box, "control13");
  auto* file = find<QLineEdit>(box, "cOutputFile");
  ASSERT_TRUE(fileLabel && file);
  EXPECT_EQ(fileLabel->text(), "Output File");
  EXPECT_EQ(file->parentWidget(), formats);
  // The label sits at row 2.5 and the text radio at row 1, so they are 1.5 row units apart.
  EXPECT_NEAR(fileLabel->y() - find<QRadioButton>(box, "control11")->y(), 1.5 * rowUnit, 2);
  EXPECT_GT(file->x(), fileLabel->x() + fileLabel->width() - 1);
  EXPECT_NEAR(file->geometry().center().y(), fileLabel->geometry().center().y(), 2);
  EXPECT_EQ(file->maxLength(), 45);

  // The e-mail group: labels at rows 1, 3 and 4, the address at row 2, the memo at row 5.
  auto* addressLabel = find<QLabel>(box, "control16");
  auto* address = find<QLineEdit>(box, "cEmailAddress");
  auto* hint = find<QLabel>(box, "cEmailHint");
  auto* memoLabel = find<QLabel>(box, "control19");
  auto* memo = find<QPlainTextEdit>(box, "cEmailMemo");
  ASSERT_TRUE(addressLabel && address && hint && memoLabel && memo);
  EXPECT_EQ(addressLabel->text(), "Email Address:");
  EXPECT_EQ(hint->text(), "Use ';' to Separate Email Addresses. Email will Expand");
  EXPECT_TRUE(QFontInfo(hint->font()).bold());
  EXPECT_EQ(hint->font().pointSizeF(), 8);
  EXPECT_EQ(memoLabel->text(), "Email Memo:");
  // The address holds 100 characters although "@S50" shows only 50 of them, which the width check
  // below confirms.
  EXPECT_EQ(address->maxLength(), 100);
  for (QWidget* w : {static_cast<QWidget*>(addressLabel), static_cast<QWidget*>(address),
                     static_cast<QWidget*>(memoLabel), static_cast<QWidget*>(memo)}) {
    EXPECT_EQ(w->parentWidget(), email);
    EXPECT_NEAR(w->x(), addressLabel->x(), 2);
  }
  EXPECT_NEAR(address->y() - addressLabel->y(), rowUnit, 2);
  EXPECT_NEAR(memoLabel->y() - addressLabel->y(), 3 * rowUnit, 2);
  EXPECT_NEAR(memo->y() - addressLabel->y(), 4 * rowUnit, 2);
  EXPECT_NEAR(memo->width(), 60 * colUnit, colUnit);
  // 50 characters shown of the 100.
  EXPECT_LT(address->width(), 65 * colUnit);

  // Outside loop mode, the dialog's own OK and Cancel buttons exist under these ids.
  EXPECT_NE(box->findChild<QPushButton*>("DCGUI_BUTTON_OK"), nullptr);
  QTest::mouseClick(find<QPushButton>(box, "DCGUI_BUTTON_CANCEL"), Qt::LeftButton);
  EXPECT_FALSE(result(f).isTrue());
}

// Expected states for one starting mode: the format radios, the output file field and the e-mail
// controls.
struct ModeStates {
  int mode;
  bool formats;  // "Text (.TXT)" and "Acrobat (.PDF)"
  bool file;
  bool email;  // address, memo and the visible hint
};

class PrintChoiceModesQtTest : public PrintChoiceQtTest,
                               public ::testing::WithParamInterface<ModeStates> {};

TEST_P(PrintChoiceModesQtTest, EnabledAndHiddenStatesFollowTheMode) {
  const ModeStates& m = GetParam();
  saPrintOptions().set(kSlotMode, Value(m.mode));
  auto f = open();
  QWidget* box = chooser();
  ASSERT_NE(box, nullptr);
  auto* text = find<QRadioButton>(box, "control11");
  auto* pdf = find<QRadioButton>(box, "control12");
  auto* file = find<QLineEdit>(box, "cOutputFile");
  auto* address = find<QLineEdit>(box, "cEmailAddress");
  auto* memo = find<QPlainTextEdit>(box, "cEmailMemo");
  auto* hint = find<QLabel>(box, "cEmailHint");
  auto* byEmail = find<QRadioButton>(box, "control9");
  auto* acrobat = find<QRadioButton>(box, "control5");
  // The mode radios are controls 4 to 9 for modes 1 to 6, so mode m is control m+3; for example,
  // mode 6 is control9, "Send by Email".
  auto* chosen = find<QRadioButton>(box, ("control" + std::to_string(m.mode + 3)).c_str());
  ASSERT_TRUE(text && pdf && file && address && memo && hint && byEmail && acrobat && chosen);
  EXPECT_TRUE(chosen->isChecked());
  EXPECT_EQ(text->isEnabled(), m.formats);
  EXPECT_EQ(pdf->isEnabled(), m.formats);
  EXPECT_TRUE(pdf->isChecked());  // a PDF driver is installed
  EXPECT_EQ(file->isEnabled(), m.file);
  EXPECT_EQ(address->isEnabled(), m.email);
  EXPECT_EQ(memo->isEnabled(), m.email);
  EXPECT_EQ(hint->isHidden(), !m.email);
  // `noemail` starts true and nothing in these tests clears it, so "Send by Email" stays disabled
  // even when it is the chosen mode.
  EXPECT_FALSE(byEmail->isEnabled());
  // A PDF driver is installed by SetUp, so the PDF preview radio is enabled in every mode.
  EXPECT_TRUE(acrobat->isEnabled());
  // Outside loop mode, closing the window answers like a cancel.
  box->close();
  EXPECT_FALSE(result(f).isTrue());
}

// Only modes 5 and 6 enable the format radios; only mode 5 enables the output file, and only mode
// 6 the e-mail controls.
INSTANTIATE_TEST_SUITE_P(
    Modes, PrintChoiceModesQtTest,
    ::testing::Values(ModeStates{1, false, false, false}, ModeStates{2, false, false, false},
                      ModeStates{3, false, false, false}, ModeStates{4, false, false, false},
                      ModeStates{5, true, true, false}, ModeStates{6, true, false, true}),
    [](const auto& tc) { return "mode" + std::to_string(tc.param.mode); });

TEST_F(PrintChoiceQtTest, WithoutAPdfDriverThePdfChoicesAreDisabledAndTextStays) {
  // Only a non-PDF name is installed, so pdfDriverInstalled answers false and text is expected to
  // show checked.
  drivers({"HP LaserJet"});
  saPrintOptions().set(kSlotMode, Value(kModeFile));
  auto f = open();
  QWidget* box = chooser();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(find<QRadioButton>(box, "control5")->isEnabled());
  EXPECT_FALSE(find<QRadioButton>(box, "control12")->isEnabled());
  EXPECT_TRUE(find<QRadioButton>(box, "control11")->isEnabled());
  EXPECT_TRUE(find<QRadioButton>(box, "control11")->isChecked());
  QTest::mouseClick(find<QPushButton>(box, "DCGUI_BUTTON_CANCEL"), Qt::LeftButton);
  (void)result(f);
}

TEST_F(PrintChoiceQtTest, PreviewWithAcrobatSwitchesTheFormatToPdf) {
  saPrintOptions().set(kSlotMode, Value(kModeFile));
  auto f = open();
  QWidget* box = chooser();
  ASSERT_NE(box, nullptr);
  auto* text = find<QRadioButton>(box, "control11");
  auto* pdf = find<QRadioButton>(box, "control12");
  auto* acrobat = find<QRadioButton>(box, "control5");
  ASSERT_TRUE(text && pdf && acrobat);
  // Text is chosen first and its slot write awaited, so the PDF checked afterwards can only come
  // from the preview radio's action.
  click(text);
  ASSERT_TRUE(QTest::qWaitFor([&] { return saPrintOptions().logical(kSlotTextFormat); }, kWait));
  click(acrobat);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return pdf->isChecked() && !text->isChecked() && !pdf->isEnabled(); }, kWait));
  EXPECT_FALSE(saPrintOptions().logical(kSlotTextFormat));
  EXPECT_EQ(saPrintOptions().number(kSlotMode), kModePdfPreview);
  QTest::mouseClick(find<QPushButton>(box, "DCGUI_BUTTON_OK"), Qt::LeftButton);
  EXPECT_TRUE(result(f).isTrue());
}

TEST_F(PrintChoiceQtTest, TheTitleIsStoredOnlyAfterOk) {
  // A prior title shows that a cancel leaves it untouched while OK replaces it with the argument
  // "vendorpo".
  saPrintOptions().set(kSlotTitle, Value("earlier"));
  auto f = open();
  QWidget* box = chooser();
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(find<QPushButton>(box, "DCGUI_BUTTON_CANCEL"), Qt::LeftButton);
  EXPECT_EQ(result(f).debugString(), ".F.");
  EXPECT_EQ(saPrintOptions().text(kSlotTitle), "earlier");

  auto g = open();
  box = chooser();
  ASSERT_NE(box, nullptr);
  QTest::mouseClick(find<QPushButton>(box, "DCGUI_BUTTON_OK"), Qt::LeftButton);
  EXPECT_EQ(result(g).debugString(), ".T.");
  EXPECT_EQ(saPrintOptions().text(kSlotTitle), "vendorpo");
}

TEST_F(PrintChoiceQtTest, InLoopModeTheCloseBoxAnswersZeroAndTheButtonsTheirCodes) {
  auto f = open(/*loop=*/true);
  QWidget* box = chooser();
  ASSERT_NE(box, nullptr);
  // In loop mode readGui adds no buttons of its own, so no Cancel-id button exists and the OK id
  // belongs to "Print and Exit".
  EXPECT_EQ(box->findChild<QPushButton*>("DCGUI_BUTTON_CANCEL"), nullptr);
  auto* exit = find<QPushButton>(box, "DCGUI_BUTTON_OK");
  auto* again = find<QPushButton>(box, "PrintAndLoop");
  auto* cancel = find<QPushButton>(box, "PrintCancel");
  ASSERT_TRUE(exit && again && cancel);
  EXPECT_EQ(exit->text().remove('&'), "Print and Exit");
  EXPECT_EQ(again->text().remove('&'), "Print and Loop");
  EXPECT_EQ(cancel->text().remove('&'), "Cancel");
  EXPECT_EQ(exit->toolTip(), "Print this job using selected parameters and exit");
  EXPECT_EQ(again->toolTip(),
            "Print this job using selected parameters, then redisplay\nthis dialog window to "
            "print the job again using different\nparameters.");
  EXPECT_NEAR(exit->y(), cancel->y(), 1);
  EXPECT_LT(exit->x(), again->x());
  EXPECT_LT(again->x(), cancel->x());
  // Closing the window rather than pressing a button leaves nExit at 0, and with no confirmation
  // the title stays unset.
  box->close();
  const Value closed = result(f);
  ASSERT_TRUE(closed.isNumber());
  EXPECT_EQ(closed.number(), 0);
  EXPECT_FALSE(saPrintOptions().get(kSlotTitle).isText());

  auto g = open(/*loop=*/true);
  box = chooser();
  ASSERT_NE(box, nullptr);
  // "Print and Loop" posts the confirm event, so the title is stored and the answer is 2.
  QTest::mouseClick(find<QPushButton>(box, "PrintAndLoop"), Qt::LeftButton);
  EXPECT_EQ(result(g).number(), 2);
  EXPECT_EQ(saPrintOptions().text(kSlotTitle), "vendorpo");
}

}  // namespace
}  // namespace print
