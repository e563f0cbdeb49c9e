// Closing a print job: the preview's pages and its OK key, the end of the job, the PDF viewer
// in the foreground and on a thread of its own, the spreadsheet export, and the reduced
// variant DC_PrinterOzz.
#include "print/printer_close.h"

#include <gtest/gtest.h>

#include "print/print_test_util.h"

namespace print {
namespace {

using rt::Value;

// Maps C: to a temporary tree for each test, so the PDF and spreadsheet files land in a real
// directory that the test can inspect.
class PrinterCloseTest : public PrintFixture {
 protected:
  // Writes "PAGE n" on each page and ejects between pages but not after the last. The last page is
  // therefore still open when the job is closed. With zero pages, nothing is written.
  printer::PrinterRef start(printer::JobSettings s, int pages) {
    s.progressMessage.clear();
    printer::PrinterRef p = printer::dcPrinterOn(s);
    EXPECT_TRUE(p->lActive());
    for (int i = 1; i <= pages; ++i) {
      p->atSay(0, 0, "PAGE " + std::to_string(i));
      if (i < pages) {
        EXPECT_TRUE(p->eject().isOk());
      }
    }
    return p;
  }
  static printer::JobSettings preview() {
    printer::JobSettings s;
    s.preview = true;
    return s;
  }
  // A Win2PDF job writing into \vadnorel with the PDF viewer flag set, so closing it shows the
  // file in the viewer.
  printer::JobSettings pdf(const std::string& name) {
    printer::JobSettings s;
    s.printerName = "Win2PDF";
    s.toFile = true;
    s.outFile = "C:\\vadnorel\\" + name;
    s.acrobat = true;
    s.title = "Print Job: vendorpo";
    return s;
  }

  PrintDrive drive_;
};

// Releases the current printer object first, so a null argument finds none. The calls with nPage 3
// and OK/Cancel then change nothing either.
TEST_F(PrinterCloseTest, WithoutAnyPrinterObjectBothAnswerTrueAndDoNothing) {
  (void)printer::dcPrinterObject(nullptr, /*release=*/true);
  EXPECT_TRUE(DC_PrinterOxx(nullptr));
  EXPECT_TRUE(DC_PrinterOzz(nullptr, Value(3), true));
  EXPECT_TRUE(user_->messages().empty());
  EXPECT_TRUE(services_->pdfs.empty());
}

// nPage is the argument, visible is the preview window's state, and expected is the page the
// preview is left on.
struct PageCase {
  const char* name;
  Value nPage;
  bool visible;
  int expected;
};

class PreviewPageTest : public PrinterCloseTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PreviewPageTest, ThePreviewIsLeftOnTheAskedTheFirstOrTheLastPage) {
  services_->preview->visible = GetParam().visible;
  printer::PrinterRef p = start(preview(), 3);
  EXPECT_TRUE(DC_PrinterOxx(p, GetParam().nPage));
  EXPECT_EQ(p->nLastPage(), 3);
  EXPECT_EQ(p->nCurrPage(), GetParam().expected);
  EXPECT_EQ(services_->previewCurrentPage, GetParam().expected);
  EXPECT_EQ(services_->previewPages, 3u);  // the last page was ejected without a new one
  EXPECT_TRUE(p->lDone());
  EXPECT_TRUE(p->lStopEject());
  EXPECT_EQ(services_->preview->frameState, 2);
}

// A number is used whatever the window's state. Nil, or the string "2", falls back: the first page
// when the window is hidden, the last when it is visible.
INSTANTIATE_TEST_SUITE_P(Pages, PreviewPageTest,
                         ::testing::Values(PageCase{"asked", Value(2), true, 2},
                                           PageCase{"asked_while_hidden", Value(3), false, 3},
                                           PageCase{"hidden_first", Value(), false, 1},
                                           PageCase{"visible_last", Value(), true, 3},
                                           PageCase{"not_a_number", Value("2"), true, 3}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Binds Alt+O to a callable first. After closing, the key has no binding and the OK button has
// been given the same key once more.
TEST_F(PrinterCloseTest, ThePreviewTakesItsOkKeyBackFromTheThreadsBinding) {
  services_->okButton->key = printer::kKeyAltO;
  (void)rt::setKey(printer::kKeyAltO, Value::callable([](rt::Args&) { return Value(); }));
  printer::PrinterRef p = start(preview(), 1);
  EXPECT_TRUE(DC_PrinterOxx(p));
  EXPECT_TRUE(rt::keyBinding(printer::kKeyAltO).isNil());
  EXPECT_EQ(services_->okButton->boundAgain, std::vector<int>{printer::kKeyAltO});
}

// With no pages, the preview handling is skipped entirely. Eject is not stopped, the frame stays
// at 1 and nothing is rebound, but the job is still ended.
TEST_F(PrinterCloseTest, APreviewWithoutPagesIsOnlyEnded) {
  printer::PrinterRef p = start(preview(), 0);
  EXPECT_TRUE(DC_PrinterOxx(p, Value(2)));
  EXPECT_TRUE(p->lDone());
  EXPECT_FALSE(p->lStopEject());
  EXPECT_EQ(p->nLastPage(), 0);
  EXPECT_EQ(services_->preview->frameState, 1);
  EXPECT_TRUE(services_->okButton->boundAgain.empty());
  EXPECT_FALSE(p->lActive() && printer::dcPrinterOk(p));
}

// The object started last is the current one, so a null argument closes it.
TEST_F(PrinterCloseTest, TheCurrentPrinterObjectIsClosedWhenNoneIsGiven) {
  printer::PrinterRef p = start(preview(), 2);
  EXPECT_TRUE(DC_PrinterOxx(nullptr, Value(1)));
  EXPECT_TRUE(p->lDone());
  EXPECT_EQ(services_->previewCurrentPage, 1);
}

struct ViewerCase {
  const char* name;
  bool answer;
  bool okCancel;
};

class ForegroundViewerTest : public PrinterCloseTest,
                             public ::testing::WithParamInterface<ViewerCase> {};

// The viewer runs on this thread, so its answer is the result. The PDF file was written before it
// was shown.
TEST_P(ForegroundViewerTest, TheViewersAnswerIsTheResult) {
  services_->viewerAnswer = GetParam().answer;
  printer::PrinterRef p = start(pdf("shown.PDF"), 2);
  EXPECT_EQ(DC_PrinterOxx(p, Value(), GetParam().okCancel), GetParam().answer);
  ASSERT_EQ(services_->pdfs.size(), 1u);
  EXPECT_EQ(services_->pdfs[0].title, "Print Job: vendorpo");
  EXPECT_EQ(services_->pdfs[0].okCancel, GetParam().okCancel);
  EXPECT_TRUE(drive_.exists("shown.PDF"));
}

INSTANTIATE_TEST_SUITE_P(Answers, ForegroundViewerTest,
                         ::testing::Values(ViewerCase{"ok", true, true},
                                           ViewerCase{"cancel", false, true},
                                           ViewerCase{"close_only", true, false}),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Element 1 of the shared options array is set to 1 for a threaded viewer. The threads are joined
// before checking, and the element is set back to 0 for later tests.
TEST_F(PrinterCloseTest, TheThreadedViewerDoesNotMakeTheCallerWait) {
  services_->viewerAnswer = false;
  const Value opts = printer::dcPrintPreviewAcrobatOpt();
  opts.arr()[0] = Value(1);
  printer::PrinterRef p = start(pdf("threaded.PDF"), 1);
  const bool result = DC_PrinterOxx(p, Value(), true);
  joinViewerThreads();
  opts.arr()[0] = Value(0);
  EXPECT_TRUE(result);  // the viewer's "no" does not reach the caller
  EXPECT_EQ(services_->pdfs.size(), 1u);
}

// The export writes book.xlsx rather than the asked-for .xls, and opens that written name. The
// viewer flag is not looked at.
TEST_F(PrinterCloseTest, TheSpreadsheetIsExportedAndOpenedWithoutTheViewer) {
  printer::JobSettings s;
  s.excel = true;
  s.outFile = "C:\\vadnorel\\book.xls";
  s.acrobat = true;  // never looked at for a spreadsheet
  printer::PrinterRef p = start(s, 2);
  EXPECT_TRUE(DC_PrinterOxx(p));
  EXPECT_TRUE(drive_.exists("book.xlsx"));
  EXPECT_EQ(services_->opened, std::vector<std::string>{(drive_.dir() / "book.xlsx").string()});
  EXPECT_TRUE(services_->pdfs.empty());
}

// The directory does not exist, so the export fails. One alert is shown: its first line is the
// fixed text and its second the status, which names the path.
TEST_F(PrinterCloseTest, AFailedExportIsReportedAndNothingOpened) {
  printer::JobSettings s;
  s.excel = true;
  s.outFile = "C:\\missing\\book.xls";
  printer::PrinterRef p = start(s, 1);
  EXPECT_TRUE(DC_PrinterOxx(p));
  EXPECT_TRUE(services_->opened.empty());
  ASSERT_EQ(user_->messages().size(), 1u);
  EXPECT_EQ(user_->messages()[0].lines.at(0), "The spreadsheet could not be written.");
  EXPECT_NE(user_->messages()[0].lines.at(1).find("missing"), std::string::npos)
      << user_->messages()[0].lines.at(1);
}

// DC_PrinterOzz ends a spreadsheet job without writing or opening the workbook. For a Bullzip job
// it keeps the driver object, which DC_PrinterOxx releases. The PDF is written in both cases.
TEST_F(PrinterCloseTest, TheReducedVariantNeitherExportsNorLetsTheDriverObjectGo) {
  printer::JobSettings s;
  s.excel = true;
  s.outFile = "C:\\vadnorel\\book.xls";
  printer::PrinterRef sheet = start(s, 1);
  EXPECT_TRUE(DC_PrinterOzz(sheet));
  EXPECT_TRUE(sheet->lDone());
  EXPECT_TRUE(services_->opened.empty());
  EXPECT_FALSE(drive_.exists("book.xlsx"));

  printer::JobSettings b = pdf("bullzip.PDF");
  b.printerName = "Bullzip PDF Printer";
  b.acrobat = false;
  printer::PrinterRef kept = start(b, 1);
  ASSERT_NE(kept->oBullZip(), nullptr);
  EXPECT_TRUE(DC_PrinterOzz(kept));
  EXPECT_NE(kept->oBullZip(), nullptr);
  printer::PrinterRef released = start(b, 1);
  EXPECT_TRUE(DC_PrinterOxx(released));
  EXPECT_EQ(released->oBullZip(), nullptr);
  EXPECT_TRUE(drive_.exists("bullzip.PDF"));
}

}  // namespace
}  // namespace print
