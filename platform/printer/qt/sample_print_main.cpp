// A sample job for looking at the output on a real screen (Xvfb) or in a PDF reader; not a test.
//
//   printer_sample out.pdf            two pages to the built-in PDF driver
//   printer_sample --preview          the same pages in the preview window
//   printer_sample --viewer out.pdf   a PDF in the viewer, with OK and Cancel
#include <cstdio>
#include <string>
#include <thread>

#include <QApplication>

#include "printer/printer.h"
#include "printer/qt/printer_qt.h"

namespace {

// Writes two pages with the same layout and their page numbers at grid rows and columns. Eject
// comes before every page after the first, so no blank page trails the job.
void samplePages(printer::Printer& p) {
  using printer::Align;
  for (int page = 1; page <= 2; ++page) {
    if (page > 1) (void)p.eject();
    p.setFont("10.Arial Bold");
    p.atSay(0, 0, "Report:  VENDORPO");
    p.atSay(0, 18, "03/09/16");
    p.atSay(0, 30, "14:05:00");
    p.atSay(1, 40, "FREIGHT CARRIER INC", Align::kCenter);
    p.atSay(2, 40, "ACTIVE VENDOR LIST", Align::kCenter);
    p.atSay(2, 71, "PAGE");
    p.atSay(2, 76, "   " + std::to_string(page));
    // Row 3 gets a rule of 125 copies of one byte value, in the table's code page.
    p.atSay(3, 0, std::string(125, static_cast<char>(220)));
    p.setFont("9.Arial");
    // Draws seven blocks of two records each. Block r starts at 4 + pair*8, so the blocks start at
    // rows 4, 12, …, 52. Each block has seven text rows plus a dashed line at r+7. Record numbers
    // are 100 + pair*2 + half; for example, pair 3, half 1 gives 107.
    for (int pair = 0; pair < 7; ++pair) {
      const int r = 4 + pair * 8;
      for (int half = 0; half < 2; ++half) {
        // The left record starts at column 0 and the right one at column 41. Column 39 between
        // them gets the ':' separator.
        const int c = half * 41;
        p.atSay(r, c + 5, std::to_string(100 + pair * 2 + half), Align::kRight);
        p.atSay(r, c + 7, "ACME TRUCK PARTS AND SERVICE");
        p.atSay(r + 1, c, "1234 INDUSTRIAL PARKWAY");
        p.atSay(r + 3, c, "SPRINGFIELD");
        p.atSay(r + 3, c + 25, "IL");
        p.atSay(r + 3, c + 38, "62701-1234", Align::kRight);
        p.atSay(r + 5, c, "JOHN SMITH");
        p.atSay(r + 5, c + 25, "(217)555-0100");
        p.atSay(r + 6, c, "ACCOUNT");
        p.atSay(r + 6, c + 14, "201000", Align::kRight);
      }
      for (int row = r; row < r + 7; ++row) p.atSay(row, 39, ":");
      p.atSay(r + 7, 0, std::string(80, '-'));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  printer::qt::usePrinterQt();
  const std::string first = argc > 1 ? argv[1] : "";
  // The viewer blocks until the user answers, while the Qt event loop must run on this main
  // thread, so the call runs on a worker thread. That thread queues quit() once the viewer
  // returns.
  if (first == "--viewer" && argc > 2) {
    std::thread t([&] {
      std::printf("viewer answered %d\n", printer::dcPrintPreviewAcrobat(argv[2], "Sample", true));
      QMetaObject::invokeMethod(
          &app, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    t.join();
    return 0;
  }
  printer::JobSettings s;
  s.font = "9.Arial";
  s.title = "Print Job: sample";
  s.margin = 3;
  if (first == "--preview") {
    s.preview = true;
  } else if (!first.empty()) {
    // Any other first argument is taken as the output file name, with no margin.
    s.printerName = "Win2PDF";
    s.outFile = first;
    s.margin = 0;
  } else {
    std::fprintf(stderr, "usage: printer_sample out.pdf | --preview | --viewer file.pdf\n");
    return 2;
  }
  int rc = 0;
  // The worker writes rc before it queues quit(). Main reads rc only after join, so the join
  // orders the two accesses.
  std::thread t([&] {
    printer::PrinterRef p = printer::dcPrinterOn(s);
    // An inactive printer means the job could not start, and the exit code becomes 1.
    if (!p->lActive()) {
      rc = 1;
    } else {
      samplePages(*p);
      if (!p->destroy().isOk()) rc = 1;
    }
    QMetaObject::invokeMethod(
        &app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  t.join();
  return rc;
}
