#include "print/printer_close.h"

#include <chrono>
#include <thread>

#include "gui/messages.h"
#include "gui/thread_group.h"
#include "runtime/clock.h"
#include "runtime/keys.h"

namespace print {

namespace {

using rt::Value;

gui::ThreadGroup& viewerThreads() {
  // Never destroyed: a viewer thread may outlive every other object of the module.
  static auto* group = new gui::ThreadGroup();
  return *group;
}

// The preview's pages: which page it is left on, the OK key bound to the preview window again
// once it is maximised, and the final eject.
void finishPreview(printer::Printer& p, const Value& nPage) {
  if (!p.lPreview() || p.aBufferCount() == 0) return;
  p.setNLastPage(p.aBufferCount());
  if (nPage.isNumber() && nPage.number() > -1e6 && nPage.number() < 1e6) {
    p.setNCurrPage(static_cast<int>(nPage.number()));
  } else if (p.oDlg() == nullptr || !p.oDlg()->isVisible()) {
    p.setNCurrPage(1);
  } else {
    p.setNCurrPage(p.nLastPage());
  }
  // The OK key may still be bound to the program's own action for it; the preview button takes
  // it back.
  const auto& ok = p.oOkButton();
  const int key = ok != nullptr ? ok->nShortCut() : 0;
  if (key != 0) (void)rt::setKey(key, Value());
  if (p.oDlg() != nullptr) p.oDlg()->setFrameState(2);
  if (ok != nullptr) ok->setShortCut(key);
  p.setLStopEject(true);
  // A page that cannot be written stops the job; the print layer has told the user.
  (void)p.eject();
}

// Step 2 of both: the preview's pages, the end of the job, the PDF viewer. Returns the
// viewer's answer when it ran on this thread, else true.
bool closeJob(printer::Printer& p, const Value& nPage, bool lOkCancel) {
  p.setLDone(true);
  finishPreview(p, nPage);
  // Ends the job: the PDF driver, the file or the printer receives it. A failure was shown by
  // the print layer.
  (void)p.destroy();
  if (!p.lAcrobat()) return true;
  const Value opts = printer::dcPrintPreviewAcrobatOpt();
  const bool threaded = opts.isArray() && !opts.arr().empty() && opts.arr()[0].isNumber() &&
                        opts.arr()[0].number() == 1;
  const std::string file = p.cOutFile();
  const std::string title = p.cTitle();
  if (threaded) {
    rt::sleepHundredths(10);
    viewerThreads().start(
        [file, title, lOkCancel] { (void)printer::dcPrintPreviewAcrobat(file, title, lOkCancel); });
    return true;
  }
  return printer::dcPrintPreviewAcrobat(file, title, lOkCancel);
}

}  // namespace

bool DC_PrinterOxx(const printer::PrinterRef& oPrinter, const Value& nPage, bool lOkCancel) {
  const printer::PrinterRef p = printer::dcPrinterObject(oPrinter);
  if (p == nullptr) return true;
  bool result = true;
  if (!p->lExcel()) {
    result = closeJob(*p, nPage, lOkCancel);
  } else {
    // The export takes the cells of every page, so the job is ended first: the last page's
    // cells join the sheets.
    (void)p->destroy();
    std::string file = p->cOutFile();
    // The export may change the name (the workbook's own extension); the name it wrote is the
    // one opened.
    const dbe::Status written = printer::dcArray2Excel(file, p->aExcelSheet(), p->lCombineSheets());
    if (written.isOk()) {
      (void)printer::dcSpawnUrl(file);
    } else {
      gui::guiAlert("The spreadsheet could not be written.;" + written.toString(), {"OK"},
                    Value(14), "Error Warning", {"9.Arial Bold", "9.Arial Bold"});
    }
  }
  // The PDF driver's control object is not needed once the job has ended.
  if (p->oBullZip() != nullptr) (void)p->set("oBullZip", Value());
  return result;
}

bool DC_PrinterOzz(const printer::PrinterRef& oPrinter, const Value& nPage, bool lOkCancel) {
  const printer::PrinterRef p = printer::dcPrinterObject(oPrinter);
  if (p == nullptr) return true;
  return closeJob(*p, nPage, lOkCancel);
}

void joinViewerThreads() { viewerThreads().joinAll(); }

}  // namespace print
