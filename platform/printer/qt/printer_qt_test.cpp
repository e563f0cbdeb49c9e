// The Qt backends on the offscreen platform: PDF files read back with poppler's tools, the
// preview window and its toolbar, the progress window's Stop, the PDF viewer.
#include "printer/qt/printer_qt.h"

#include <gtest/gtest.h>
#include <regex>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "gui/scripted_backend.h"
#include "printer/printer.h"
#include "printer/printer_test_util.h"

namespace printer {
namespace {

using test::quoted;
using test::runCommand;

// Returns the first visible top-level widget with this object name, or nullptr. Hidden widgets are
// skipped, so a window that has closed but is not yet deleted counts as gone, which the waits for
// nullptr below rely on.
QWidget* topLevel(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String(name) && w->isVisible()) return w;
  }
  return nullptr;
}

// One word of a PDF page: its left and right edges in points and its text. The regex matches the y
// coordinates but does not keep them, because the tests check only columns.
struct Word {
  double xMin, xMax;
  std::string text;
};

// The words of page `page` (1-based) as pdftotext -bbox gives them.
std::vector<Word> pdfWords(const std::filesystem::path& pdf, int page) {
  // With -f and -l set to the same page, the output holds only that page. The "-" sends the XHTML
  // to stdout, which runCommand returns.
  const std::string html = runCommand("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                      std::to_string(page) + " " + quoted(pdf) + " -");
  std::vector<Word> words;
  // Captures 1 and 2 are xMin and xMax, and capture 3 is the text between the tags, taken as it
  // stands. A word whose coordinates hold anything but digits and dots does not match and is left
  // out.
  const std::regex re(
      R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it) {
    words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
  }
  return words;
}

// Returns the first word whose text is exactly `text`, or nullptr. The pointer points into
// `words`, so it holds only while that vector lives unchanged.
const Word* findWord(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// Each test swaps in a scripted dialog backend, so the print layer's messages are recorded rather
// than shown. TearDown puts the previous backend back.
class QtPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_ = std::make_shared<gui::ScriptedBackend>();
    previous_ = gui::setBackend(script_);
  }
  void TearDown() override {
    // Clears the print layer's current printer object before joining a report thread that may
    // still hold a job.
    dcPrinterObject(nullptr, true);
    if (worker_.joinable()) worker_.join();
    QTest::qWait(20);  // deferred deletes of closed windows
    gui::setBackend(previous_);
    // A window still visible at the end fails the test, so each test must close everything it
    // opened.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible()) ADD_FAILURE() << "window left open: " << w->objectName().toStdString();
    }
  }
  // Runs `job` on a report thread of its own; the test's thread keeps the GUI running.
  void onReportThread(std::function<void()> job) {
    // Reset before the thread starts, so waitForReport cannot see the flag of an earlier job.
    done_ = false;
    worker_ = std::thread([this, job = std::move(job)] {
      // An ASSERT inside `job` returns only from the lambda, so done_ is still set and the wait
      // ends.
      job();
      done_ = true;
    });
  }
  bool waitForReport() {
    // qWaitFor runs the Qt event loop on this thread, so windows the report thread asks for can
    // open and be answered. After 10 s it gives false, but the join below still blocks until the
    // worker ends.
    const bool ok = QTest::qWaitFor([&] { return done_.load(); }, 10000);
    if (worker_.joinable()) worker_.join();
    return ok;
  }
  JobSettings pdfJob(const std::filesystem::path& file) const {
    // The name "Win2PDF" together with toFile selects the built-in PDF driver, which writes to
    // outFile. The progress message is cleared here, while the progress-window test sets one to
    // get its window.
    JobSettings s;
    s.printerName = "Win2PDF";
    s.toFile = true;
    s.outFile = file.string();
    s.font = "9.Arial";
    s.title = "Print Job: vendorpo";
    s.progressMessage.clear();
    return s;
  }
  // Page 1 holds a word starting at column 10, one right-aligned at column 79 and one centred on
  // column 40, then a rule and a row of hyphens. It is ejected, and page 2 uses the smaller font.
  // An ASSERT failure here returns only from twoPages.
  static void twoPages(Printer& p) {
    p.setFont("10.Arial Bold");
    p.atSay(0, 10, "LEFTWORD");
    p.atSay(0, 79, "RIGHTWORD", Align::kRight);
    p.atSay(2, 40, "CENTREWORD", Align::kCenter);
    // 125 bytes of value 220. The PDF test expects them to read back as U+2584 characters and not
    // as the UTF-8 letter bytes.
    p.atSay(3, 0, std::string(125, static_cast<char>(220)));
    p.atSay(4, 2, std::string(40, '-'));
    ASSERT_TRUE(p.eject().isOk());
    p.setFont("9.Arial");
    p.atSay(5, 0, "SECONDPAGE");
  }

  test::TempDir dir_;
  std::shared_ptr<gui::ScriptedBackend> script_;
  std::shared_ptr<gui::Backend> previous_;
  std::thread worker_;
  std::atomic<bool> done_{false};
};

// ---- the built-in PDF driver ----

TEST_F(QtPrinterTest, APdfJobReadsBackWithItsTextPagesAndEmbeddedFonts) {
  // The upper-case extension checks that the driver writes to the name it is given.
  const auto pdf = dir_ / "vendorpo.PDF";
  onReportThread([&] {
    PrinterRef p = dcPrinterOn(pdfJob(pdf));
    ASSERT_TRUE(p->lActive());
    twoPages(*p);
    ASSERT_TRUE(p->destroy().isOk());
  });
  ASSERT_TRUE(waitForReport());
  const std::string info = runCommand("pdfinfo " + quoted(pdf));
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  // pdfinfo lists the job's title among the document's properties.
  EXPECT_NE(info.find("Print Job: vendorpo"), std::string::npos) << info;
  const std::string text = runCommand("pdftotext -layout " + quoted(pdf) + " -");
  for (const char* w :
       {"LEFTWORD", "RIGHTWORD", "CENTREWORD", "SECONDPAGE", "\u2584\u2584\u2584"}) {
    EXPECT_NE(text.find(w), std::string::npos) << w << " in:\n" << text;
  }
  EXPECT_EQ(text.find("\xC3\x9C"), std::string::npos);  // the rule is no row of letters
  const std::string fonts = runCommand("pdffonts " + quoted(pdf));
  EXPECT_NE(fonts.find("LiberationSans-Bold"), std::string::npos) << fonts;
  // Steps past each match (at + 1) so that every CID TrueType font line is checked for "yes", not
  // only the first.
  for (std::size_t at = fonts.find("CID TrueType"); at != std::string::npos;
       at = fonts.find("CID TrueType", at + 1)) {
    const std::string line = fonts.substr(at, fonts.find('\n', at) - at);
    EXPECT_NE(line.find("yes"), std::string::npos) << "not embedded: " << line;
  }
}

TEST_F(QtPrinterTest, ItemsLieOnTheGridOfThePrintableArea) {
  const auto pdf = dir_ / "grid.pdf";
  onReportThread([&] {
    PrinterRef p = dcPrinterOn(pdfJob(pdf));
    twoPages(*p);
    ASSERT_TRUE(p->destroy().isOk());
  });
  ASSERT_TRUE(waitForReport());
  // Letter, a quarter inch in from each edge: 576 points for 84 columns.
  const double left = 18, cell = 576.0 / 84;
  const auto words = pdfWords(pdf, 1);
  const Word* l = findWord(words, "LEFTWORD");
  const Word* r = findWord(words, "RIGHTWORD");
  const Word* c = findWord(words, "CENTREWORD");
  ASSERT_TRUE(l && r && c);
  // 576 / 84 ≈ 6.857 pt per column. LEFTWORD starts at 18 + 10 × 6.857 ≈ 86.57 pt. RIGHTWORD,
  // right-aligned at column 79, ends at the right edge of that column, 18 + 80 cells ≈ 566.57 pt.
  // CENTREWORD is centred on the middle of column 40, at 40.5 cells ≈ 295.71 pt.
  EXPECT_NEAR(l->xMin, left + 10 * cell, 0.5);
  EXPECT_NEAR(r->xMax, left + 80 * cell, 0.5);
  EXPECT_NEAR((c->xMin + c->xMax) / 2, left + 40.5 * cell, 0.5);
  // A rule takes one column per character, whatever the width of the font's hyphen.
  const Word* rule = findWord(words, std::string(40, '-'));
  ASSERT_NE(rule, nullptr);
  EXPECT_NEAR(rule->xMin, left + 2 * cell, 0.5);
  // 40 hyphens from column 2 fill columns 2 to 41 and end at 18 + 42 × 6.857 = 306 pt.
  EXPECT_NEAR(rule->xMax, left + 42 * cell, 1.0);
}

TEST_F(QtPrinterTest, ALandscapeJobTurnsThePageAndKeepsItsGrid) {
  const auto pdf = dir_ / "landscape.pdf";
  JobSettings s = pdfJob(pdf);
  // With orientation 2, pdfinfo reports a 792 × 612 pt page below. The 150 columns then share 792
  // − 36 = 756 pt, 5.04 pt each.
  s.orientation = 2;
  s.rows = 44;
  s.columns = 150;
  s.font = "8.Arial";
  // Runs on the test thread itself. That works because this job, named and written to a file,
  // waits for no window.
  PrinterRef p = dcPrinterOn(s);
  p->atSay(0, 149, "LASTCOLUMN", Align::kRight);
  ASSERT_TRUE(p->destroy().isOk());
  EXPECT_NE(runCommand("pdfinfo " + quoted(pdf)).find("792 x 612 pts"), std::string::npos);
  const auto words = pdfWords(pdf, 1);
  const Word* w = findWord(words, "LASTCOLUMN");
  ASSERT_NE(w, nullptr);
  // Right-aligned at column 149, the word ends at 150 × 5.04 = 756 pt past the 18 pt margin, so
  // the columns span the whole printable width.
  EXPECT_NEAR(w->xMax, 792 - 18, 0.5);  // ends at the right edge of the printable area
}

TEST_F(QtPrinterTest, AJobWithoutPagesStillGivesAValidPdf) {
  const auto pdf = dir_ / "empty.pdf";
  PrinterRef p = dcPrinterOn(pdfJob(pdf));
  ASSERT_TRUE(p->destroy().isOk());
  // Even with no atSay and no eject, the file holds one (blank) page.
  EXPECT_NE(runCommand("pdfinfo " + quoted(pdf)).find("Pages:           1"), std::string::npos);
}

TEST_F(QtPrinterTest, AnOlderPdfStaysUntilTheNewOneIsComplete) {
  const auto pdf = dir_ / "old.pdf";
  { std::ofstream(pdf) << "old"; }
  PrinterRef p = dcPrinterOn(pdfJob(pdf));
  p->atSay(0, 0, "new");
  ASSERT_TRUE(p->eject().isOk());
  // After eject the page exists, yet the file still has its old bytes. Only destroy replaces them,
  // and the check below looks for the PDF header.
  EXPECT_EQ(test::readFile(pdf), "old");
  ASSERT_TRUE(p->destroy().isOk());
  EXPECT_EQ(test::readFile(pdf).compare(0, 5, "%PDF-"), 0);
}

// ---- the printer dialog ----

TEST_F(QtPrinterTest, ThePrinterDialogOpensEvenWithoutPrintersAndCancelEndsQuietly) {
  // Starts true, so the EXPECT_FALSE passes only if the report thread wrote false.
  std::atomic<bool> active{true};
  onReportThread([&] {
    // Neither a printer name nor defaultPrinter is set, so the job asks for the printer dialog.
    JobSettings s;
    s.progressMessage.clear();
    active = dcPrinterOn(s)->lActive();
  });
  QWidget* d = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (d = topLevel("printerDialog")) != nullptr; }, 5000))
      << (script_->messages().empty() ? "" : script_->messages()[0].lines.back());
  static_cast<QDialog*>(d)->reject();
  ASSERT_TRUE(waitForReport());
  EXPECT_FALSE(active);
  // A cancelled dialog ends the job inactive and with no error message.
  EXPECT_TRUE(script_->messages().empty());
}

// ---- the progress window ----

TEST_F(QtPrinterTest, TheProgressWindowsStopButtonStopsTheJob) {
  std::atomic<bool> started{false}, stopped{false};
  JobSettings s = pdfJob(dir_ / "stopped.pdf");
  s.progressMessage = "Please Wait.............";
  onReportThread([&] {
    PrinterRef p = dcPrinterOn(s);
    started = true;
    // Prints pages until the job reports it is no longer ok. The 5 ms pause gives the GUI thread
    // time to take the click on Stop.
    while (dcPrinterOk(p)) {
      p->atSay(0, 0, "page");
      (void)p->eject();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stopped = p->lterminated();
    (void)p->destroy();
  });
  QWidget* progress = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (progress = topLevel("printProgress")) != nullptr; }, 5000));
  EXPECT_EQ(progress->findChild<QLabel*>("message")->text(), "Please Wait.............");
  QTest::mouseClick(progress->findChild<QPushButton*>("stop"), Qt::LeftButton);
  ASSERT_TRUE(waitForReport());
  EXPECT_TRUE(stopped);
  // The progress window closes once the job has ended.
  EXPECT_TRUE(QTest::qWaitFor([] { return topLevel("printProgress") == nullptr; }, 2000));
}

// ---- the preview ----

TEST_F(QtPrinterTest, ThePreviewShowsThePagesWithItsToolbarAndOk) {
  // Starts true, so the EXPECT_FALSE at the end shows the thread wrote false after OK.
  std::atomic<bool> terminated{true};
  std::atomic<int> shortcut{0};
  onReportThread([&] {
    JobSettings s;
    s.preview = true;
    s.title = "Print Job: vendorpo";
    s.progressMessage.clear();
    PrinterRef p = dcPrinterOn(s);
    twoPages(*p);
    // Read on the report thread and compared below with kKeyAltO. No shortcut is set, so this is
    // the default.
    shortcut = p->oOkButton()->nShortCut();
    // What closing the job does in a preview: start on page 1, maximised.
    p->setNLastPage(p->aBufferCount());
    p->setNCurrPage(1);
    p->oDlg()->setFrameState(2);
    p->setLStopEject(true);
    (void)p->eject();
    (void)p->destroy();
    terminated = p->lterminated();
  });
  QWidget* w = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (w = topLevel("printPreview")) != nullptr; }, 5000));
  // Frame state 2 is what makes the window open maximised. The Cancel test leaves it unset and
  // expects a normal window.
  EXPECT_TRUE(w->isMaximized());
  EXPECT_EQ(w->windowTitle(), "Print Job: vendorpo");
  const char* names[] = {"zoomIn", "zoomOut", "top",  "prev",  "next",
                         "bott",   "print",   "find", "cancel"};
  int x = -1;
  for (const char* n : names) {
    auto* b = w->findChild<QToolButton*>(n);
    ASSERT_NE(b, nullptr) << n;
    EXPECT_FALSE(b->icon().isNull()) << n;
    // Each button must have a picture and lie to the right of the one before, so the toolbar keeps
    // the listed order.
    EXPECT_GT(b->x(), x) << n << " out of order";
    x = b->x();
  }
  auto* page = w->findChild<QLabel*>("pageNumber");
  EXPECT_EQ(page->text(), "Page 1 of 2");
  // On page 1, Prev is disabled. On the last page, Next is disabled, as checked after Bott.
  EXPECT_FALSE(w->findChild<QToolButton*>("prev")->isEnabled());
  EXPECT_TRUE(w->findChild<QToolButton*>("next")->isEnabled());
  const QSize before = w->findChild<QLabel*>("pageView")->size();
  QTest::mouseClick(w->findChild<QToolButton*>("zoomIn"), Qt::LeftButton);
  // Zooming in widens the label that shows the page.
  EXPECT_GT(w->findChild<QLabel*>("pageView")->width(), before.width());
  QTest::mouseClick(w->findChild<QToolButton*>("bott"), Qt::LeftButton);
  EXPECT_EQ(page->text(), "Page 2 of 2");
  EXPECT_FALSE(w->findChild<QToolButton*>("next")->isEnabled());
  QTest::mouseClick(w->findChild<QToolButton*>("top"), Qt::LeftButton);
  EXPECT_EQ(page->text(), "Page 1 of 2");

  // Find goes to the next page holding the text.
  QTest::mouseClick(w->findChild<QToolButton*>("find"), Qt::LeftButton);
  QInputDialog* find = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (find = w->findChild<QInputDialog*>("findDialog")) != nullptr; }, 2000));
  // Lower case, while the page holds "SECONDPAGE", so the search ignores case. From page 1 it
  // moves to page 2.
  find->setTextValue("secondpage");
  find->accept();
  EXPECT_EQ(page->text(), "Page 2 of 2");

  auto* ok = w->findChild<QPushButton*>("ok");
  EXPECT_EQ(ok->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
  EXPECT_EQ(shortcut.load(), kKeyAltO);
  QTest::mouseClick(ok, Qt::LeftButton);
  ASSERT_TRUE(waitForReport());
  // OK ends the preview as done, so the job is not marked terminated.
  EXPECT_FALSE(terminated);
}

TEST_F(QtPrinterTest, CancelInThePreviewStopsTheJob) {
  std::atomic<bool> terminated{false};
  std::atomic<int> shownAt{0};
  onReportThread([&] {
    JobSettings s;
    s.preview = true;
    s.progressMessage.clear();
    PrinterRef p = dcPrinterOn(s);
    twoPages(*p);
    // The preview opens on the page set here, giving "Page 2 of 2".
    p->setNCurrPage(2);
    (void)p->destroy();
    terminated = p->lterminated();
  });
  QWidget* w = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (w = topLevel("printPreview")) != nullptr; }, 5000));
  EXPECT_FALSE(w->isMaximized());
  EXPECT_EQ(w->findChild<QLabel*>("pageNumber")->text(), "Page 2 of 2");
  QTest::mouseClick(w->findChild<QToolButton*>("cancel"), Qt::LeftButton);
  ASSERT_TRUE(waitForReport());
  EXPECT_TRUE(terminated);
}

TEST_F(QtPrinterTest, ThePreviewsWindowObjectTellsWhetherItIsShown) {
  std::atomic<bool> hiddenBefore{false};
  // Held by the test, so the window object can still be asked whether it is shown after the job
  // has ended.
  std::shared_ptr<PreviewWindow> dlg;
  onReportThread([&] {
    JobSettings s;
    s.preview = true;
    s.progressMessage.clear();
    PrinterRef p = dcPrinterOn(s);
    dlg = p->oDlg();
    // Before destroy, the window object exists but is not shown. It shows only while destroy waits
    // on the preview.
    hiddenBefore = !dlg->isVisible();
    p->atSay(0, 0, "x");
    (void)p->destroy();
  });
  QWidget* w = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (w = topLevel("printPreview")) != nullptr; }, 5000));
  EXPECT_TRUE(hiddenBefore);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->isVisible(); }, 2000));
  w->close();  // the close box: stopped, like Cancel
  ASSERT_TRUE(waitForReport());
  EXPECT_FALSE(dlg->isVisible());
}

TEST_F(QtPrinterTest, TheProgramsClosingEndsAWaitingPreviewAsStopped) {
  std::atomic<bool> terminated{false};
  onReportThread([&] {
    JobSettings s;
    s.preview = true;
    s.progressMessage.clear();
    PrinterRef p = dcPrinterOn(s);
    p->atSay(0, 0, "x");
    (void)p->destroy();
    terminated = p->lterminated();
  });
  ASSERT_TRUE(QTest::qWaitFor([] { return topLevel("printPreview") != nullptr; }, 5000));
  script_->cancelAll();  // the main window has closed
  ASSERT_TRUE(waitForReport());
  EXPECT_TRUE(terminated);
  EXPECT_TRUE(QTest::qWaitFor([] { return topLevel("printPreview") == nullptr; }, 2000));
}

// ---- the PDF viewer ----

struct ViewerCase {
  // The case's name in test output and in the test's name.
  const char* name;
  // True gives OK and Cancel buttons, false a single Close button.
  bool okCancel;
  // The object name of the button to click, or "closeBox" to close the window.
  const char* press;
  // What dcPrintPreviewAcrobat must return.
  bool answer;
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const ViewerCase& c, std::ostream* os) { *os << c.name; }

class PdfViewer : public QtPrinterTest, public ::testing::WithParamInterface<ViewerCase> {};

TEST_P(PdfViewer, ShowsTheDocumentAndAnswersWithTheButtonPressed) {
  const ViewerCase& c = GetParam();
  const auto pdf = dir_ / "view.pdf";
  {
    PrinterRef p = dcPrinterOn(pdfJob(pdf));
    twoPages(*p);
    ASSERT_TRUE(p->destroy().isOk());
  }
  // Starts as the opposite of the expected answer, so the final check shows the thread wrote it.
  std::atomic<bool> answer{!c.answer};
  onReportThread(
      [&] { answer = dcPrintPreviewAcrobat(pdf.string(), "Print Job: view", c.okCancel); });
  QWidget* w = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (w = topLevel("pdfViewer")) != nullptr; }, 5000));
  // The file is deleted while the viewer is still open, and the viewer must keep showing the
  // document.
  std::filesystem::remove(pdf);  // the viewer has its own copy
  EXPECT_EQ(w->windowTitle(), "Print Job: view");
  EXPECT_EQ(w->findChild<QPushButton*>("ok") != nullptr, c.okCancel);
  EXPECT_EQ(w->findChild<QPushButton*>("cancel") != nullptr, c.okCancel);
  EXPECT_EQ(w->findChild<QPushButton*>("close") != nullptr, !c.okCancel);
  if (std::string(c.press) == "closeBox") {
    w->close();
  } else {
    QTest::mouseClick(w->findChild<QPushButton*>(c.press), Qt::LeftButton);
  }
  ASSERT_TRUE(waitForReport());
  EXPECT_EQ(answer.load(), c.answer);
}

// With OK and Cancel, only OK answers true, and the close box counts as Cancel. With only Close,
// both Close and the close box answer true.
const ViewerCase kViewerCases[] = {
    {"ok", true, "ok", true},
    {"cancel", true, "cancel", false},
    {"closeBoxOfOkCancel", true, "closeBox", false},
    {"close", false, "close", true},
    {"closeBoxWithoutOkCancel", false, "closeBox", true},
};
INSTANTIATE_TEST_SUITE_P(Cases, PdfViewer, ::testing::ValuesIn(kViewerCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(QtPrinterTest, TheViewerLoadsEveryPage) {
  const auto pdf = dir_ / "pages.pdf";
  {
    PrinterRef p = dcPrinterOn(pdfJob(pdf));
    twoPages(*p);
    ASSERT_TRUE(p->destroy().isOk());
  }
  std::atomic<bool> answer{false};
  onReportThread([&] { answer = dcPrintPreviewAcrobat(pdf.string(), "t", false); });
  QWidget* w = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (w = topLevel("pdfViewer")) != nullptr; }, 5000));
  // The document is not a child of the view (see the viewer); find it through the view.
  auto* view = w->findChild<QPdfView*>("pdfView");
  ASSERT_NE(view, nullptr);
  QPdfDocument* doc = view->document();
  ASSERT_NE(doc, nullptr);
  // The document loads asynchronously, so the page count is read only once its status is Ready.
  EXPECT_TRUE(QTest::qWaitFor([&] { return doc->status() == QPdfDocument::Status::Ready; }, 5000));
  EXPECT_EQ(doc->pageCount(), 2);
  QTest::mouseClick(w->findChild<QPushButton*>("close"), Qt::LeftButton);
  ASSERT_TRUE(waitForReport());
  EXPECT_TRUE(answer);
}

}  // namespace
}  // namespace printer
