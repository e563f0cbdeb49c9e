// The Qt backends of the print layer.
//
// Start-up makes them the process's print services on the GUI thread, once the QApplication
// exists (next to the dialog library's gui::qt::useQtBackend()):
//
//   QApplication app(argc, argv);
//   gui::qt::useQtBackend();
//   printer::qt::usePrinterQt();
//
// From then on: the system's printers come from Qt's print support (CUPS on Linux; a client
// honours CUPS_SERVER), PDF files are written by QPdfWriter with the fonts embedded, printers
// print through QPrinter, and the preview, the printer dialog, the PDF viewer and the progress
// window open on the GUI thread while the job's thread waits for them.
//
// Thread safety: usePrinterQt on the GUI thread, before any job starts.
#pragma once

namespace printer::qt {

// REQUIRES: a QApplication exists and this is its thread. Also registers the print layer's
// calls by name (printer::registerRoutines). Idempotent.
void usePrinterQt();

}  // namespace printer::qt
