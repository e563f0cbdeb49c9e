// PrintServices: what the print layer needs from a toolkit, and the page sinks it writes to.
//
// The core of the print layer (printer.h) has no toolkit in it: it decides where a job goes,
// collects its pages and writes text files and spreadsheets itself. Everything that draws or
// shows something comes from the process's PrintServices: the Qt one (qt/printer_qt.h) for the
// program, a fake in tests. Without any (a headless tool) there is no system printer, drawn
// output fails with a clear "not supported" status and the windows answer at once.
//
// Thread safety: setPrintServices is for start-up and tests (no job may be running);
// printServices() may be called from any thread, and so may every member of a service (a
// service with a GUI thread queues its requests to it). A PageSink is used by one thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbe/io/status.h"
#include "printer/printer.h"

namespace printer {

// Where a job's pages go.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // Writes one finished page. A failure ends the job; no further page is written.
  [[nodiscard]] virtual dbe::Status writePage(const Page& page) = 0;
  // Ends the job: closes the file, sends the spool job. Called once, also after a failure or a
  // stop (the pages written so far then still go out, as a printer would have them).
  [[nodiscard]] virtual dbe::Status finish() = 0;
};

enum class DrawTarget {
  kPdfFile,         // `file`, with the fonts embedded
  kNamedPrinter,    // `printerName`
  kDefaultPrinter,  // the system's default printer
  kChoosePrinter,   // the standard printer dialog; a cancel answers a null sink and OK status
};

// A preview job's window, made hidden when the job starts.
class PreviewSession {
 public:
  virtual ~PreviewSession() = default;
  virtual std::shared_ptr<PreviewWindow> window() = 0;
  virtual std::shared_ptr<PreviewButton> okButton() = 0;
  enum class Outcome { kOk, kCancelled };
  // Shows `pages`, at page `currentPage` (1-based), and waits until the user closes the window
  // (OK, Cancel, the close box). The toolbar's Print button prints the pages meanwhile.
  virtual Outcome run(const std::vector<Page>& pages, int currentPage) = 0;
};

// The progress window of a running job ("Please Wait............." and a Stop button); it closes
// when the handle is released.
class ProgressHandle {
 public:
  virtual ~ProgressHandle() = default;
};

class PrintServices {
 public:
  virtual ~PrintServices() = default;

  virtual std::vector<std::string> systemPrinters() = 0;
  virtual std::string defaultPrinter() = 0;

  // A sink drawing the job's pages (geometry: page_grid.h). `file` is a host path.
  virtual dbe::Result<std::unique_ptr<PageSink>> openDrawSink(DrawTarget target,
                                                              const std::filesystem::path& file,
                                                              const JobSettings& settings) = 0;
  virtual std::unique_ptr<PreviewSession> openPreview(const JobSettings& settings) = 0;
  // `onStop` may be called from any thread, at most once.
  virtual std::unique_ptr<ProgressHandle> openProgress(const std::string& message,
                                                       const std::string& title,
                                                       std::function<void()> onStop) = 0;

  // The PDF viewer window over the bytes of a PDF (see dcPrintPreviewAcrobat). Waits for the
  // user; false for Cancel, or when the bytes are no PDF.
  virtual bool showPdf(const std::string& pdfBytes, const std::string& title, bool okCancel) = 0;
  // Opens a host file or a URL with the system's associated program.
  virtual bool openExternally(const std::string& hostPathOrUrl) = 0;
  virtual bool screenToClipboard() = 0;
  virtual bool printClipboard(bool defaultPrinter) = 0;
};

// The process's services (never null: a headless set when none was installed).
std::shared_ptr<PrintServices> printServices();
// Replaces them and returns the previous ones. Start-up and tests only.
std::shared_ptr<PrintServices> setPrintServices(std::shared_ptr<PrintServices> services);

}  // namespace printer
