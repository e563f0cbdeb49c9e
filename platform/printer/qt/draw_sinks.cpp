/*
 * Implements the two drawn page sinks. PdfSink draws pages with a QPdfWriter into a QSaveFile, and
 * PrinterSink draws them into a QPrinter. Both start their QPainter on the first writePage, begin
 * a new page for each later one, and hand the drawing to a PagePainter built from the job
 * settings. openPdfSink and openPrinterSink build the sinks; for kChoosePrinter, openPrinterSink
 * posts a print dialog to the GUI thread and blocks until the user answers. Failures come back as
 * a dbe::Status that names the file or the printer.
 */
#include "printer/qt/draw_sinks.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>

#include "printer/qt/gui_call.h"
#include "printer/qt/page_painter.h"

namespace printer::qt {

namespace {

// In dots per inch; paint_ and so the sizes handed to PagePainter are measured in pixels at this
// resolution.
constexpr int kPdfResolution = 720;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Qt's PDF writer takes and frees buffers of 16 MiB for every page it compresses (of which it
// touches little). With the C library's default tuning each is mapped and unmapped again, or the
// heap is grown and trimmed, which costs more than drawing the page. The allocator is told once
// to take blocks below kMappedBlock from the heap and to keep up to kKeptHeap of free memory;
// the memory of a job stays flat (the same free block serves every page).
constexpr int kMappedBlock = 32 << 20;  // the largest value the C library accepts
constexpr int kKeptHeap = 64 << 20;

// Does nothing outside glibc; both sink constructors call it.
void keepPdfBuffers() {
#if defined(__GLIBC__)
  // A function-local static is initialised once even under concurrent first calls, so mallopt runs
  // a single time when sinks are opened on several report threads.
  static const bool once = [] {
    (void)::mallopt(M_MMAP_THRESHOLD, kMappedBlock);
    (void)::mallopt(M_TRIM_THRESHOLD, kKeptHeap);
    return true;
  }();
  (void)once;
#endif
}

// The member order is load-bearing: file_ is built before writer_, which writes into it, and is
// destroyed after it; settings_ is built before pagePainter_, which is constructed from it.
class PdfSink : public PageSink {
 public:
  PdfSink(std::unique_ptr<QSaveFile> file, JobSettings settings, std::string display)
      : file_(std::move(file)),
        settings_(std::move(settings)),
        display_(std::move(display)),
        writer_(file_.get()),
        pagePainter_(settings_) {
    keepPdfBuffers();
    writer_.setResolution(kPdfResolution);
    writer_.setPageLayout(builtInLayout(settings_));
    writer_.setTitle(qs(settings_.title));
    writer_.setCreator(QStringLiteral("Vendor list print layer"));
    // Taken once, because the layout is fixed for the whole job.
    paint_ = writer_.pageLayout().paintRectPixels(kPdfResolution);
  }
  // A sink dropped without finish() ends its painter and cancels the save, so the target file is
  // not replaced.
  ~PdfSink() override {
    if (!finished_) {
      if (painter_.isActive()) painter_.end();
      file_->cancelWriting();
    }
  }

  dbe::Status writePage(const Page& page) override {
    // N pages cost one begin(), which opens the first page, and N-1 calls to newPage().
    if (!painter_.isActive()) {
      if (!painter_.begin(&writer_)) return writeError("the PDF could not be started");
    } else if (!writer_.newPage()) {
      return writeError("a new page could not be started");
    }
    pagePainter_.paint(painter_, paint_.width(), paint_.height(), page);
    // QPdfWriter writes into the device as it goes, so a device error such as a full disk surfaces
    // here on the page that hit it, not only at commit.
    if (file_->error() != QFileDevice::NoError)
      return writeError(file_->errorString().toStdString());
    return dbe::Status::ok();
  }

  dbe::Status finish() override {
    // Set before any early return, so the destructor never cancels a second time.
    finished_ = true;
    // Example: a job with zero pages runs begin() then end(), which yields a one-page blank PDF,
    // unlike PrinterSink::finish.
    if (!painter_.isActive() && !painter_.begin(&writer_)) {  // a job without pages: one blank page
      file_->cancelWriting();
      return writeError("the PDF could not be started");
    }
    painter_.end();
    // The older file of this name is replaced only here; when Qt gives no reason, a fixed text is
    // used instead.
    if (!file_->commit()) {
      const QString why = file_->errorString();
      return dbe::Status::ioError(
          display_, "write", 0, why.isEmpty() ? "the PDF could not be written" : why.toStdString());
    }
    return dbe::Status::ok();
  }

 private:
  // Every PDF failure names display_ (the job's outFile) with the operation "write".
  dbe::Status writeError(const std::string& why) {
    return dbe::Status::ioError(display_, "write", 0, why);
  }

  std::unique_ptr<QSaveFile> file_;
  JobSettings settings_;
  std::string display_;
  QPdfWriter writer_;
  QRect paint_;
  QPainter painter_;
  PagePainter pagePainter_;
  bool finished_ = false;
};

// Draws straight into the printer and keeps no file; the painter starts and pages advance exactly
// as in PdfSink.
class PrinterSink : public PageSink {
 public:
  PrinterSink(std::unique_ptr<QPrinter> printer, JobSettings settings)
      : printer_(std::move(printer)), settings_(std::move(settings)), pagePainter_(settings_) {
    keepPdfBuffers();
  }
  ~PrinterSink() override {
    if (painter_.isActive()) painter_.end();
  }

  dbe::Status writePage(const Page& page) override {
    if (!painter_.isActive()) {
      if (!painter_.begin(printer_.get())) return error("the printer could not be started");
    } else if (!printer_->newPage()) {
      return error("a new page could not be started");
    }
    // Recomputed for each page from the printer's current layout and resolution.
    const QRect paint = printer_->pageLayout().paintRectPixels(printer_->resolution());
    pagePainter_.paint(painter_, paint.width(), paint.height(), page);
    return dbe::Status::ok();
  }

  dbe::Status finish() override {
    if (!painter_.isActive()) return dbe::Status::ok();  // nothing printed: no empty sheet
    if (!painter_.end()) return error("the print job could not be sent");
    // Checked after end(), since a failure of the submitted job shows only in the printer's state.
    if (printer_->printerState() == QPrinter::Error) return error("the printer reported an error");
    return dbe::Status::ok();
  }

 private:
  dbe::Status error(const std::string& why) {
    // The subject of each message is the printer's name, with the operation "print".
    return dbe::Status::ioError(printer_->printerName().toStdString(), "print", 0, why);
  }

  std::unique_ptr<QPrinter> printer_;
  JobSettings settings_;
  QPainter painter_;
  PagePainter pagePainter_;
};

}  // namespace

dbe::Result<std::unique_ptr<PageSink>> openPdfSink(const std::filesystem::path& file,
                                                   const JobSettings& settings) {
  // QSaveFile writes elsewhere until PdfSink::finish commits it, and only then takes the name.
  auto out = std::make_unique<QSaveFile>(QString::fromStdString(file.string()));
  if (!out->open(QIODevice::WriteOnly)) {
    // Messages use settings.outFile as the display name, while `file` is the path actually opened.
    return dbe::Status::ioError(settings.outFile, "create", 0, out->errorString().toStdString());
  }
  return std::unique_ptr<PageSink>(new PdfSink(std::move(out), settings, settings.outFile));
}

dbe::Result<std::unique_ptr<PageSink>> openPrinterSink(DrawTarget target,
                                                       const JobSettings& settings) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // kNamedPrinter uses the trimmed name, kDefaultPrinter fails when the system has no default, and
  // kChoosePrinter keeps the name QPrinter starts with for the dialog to begin from.
  if (target == DrawTarget::kNamedPrinter) {
    printer->setPrinterName(qs(settings.printerName).trimmed());
  } else if (target == DrawTarget::kDefaultPrinter) {
    const QString name = QPrinterInfo::defaultPrinterName();
    if (name.isEmpty()) return dbe::Status::notFound("", "there is no default printer");
    printer->setPrinterName(name);
  }
  printer->setOutputFormat(QPrinter::NativeFormat);
  printer->setCopyCount(settings.copies);
  printer->setDocName(qs(settings.title));
  // Only orientation 2 selects landscape; every other value gives portrait.
  printer->setPageOrientation(settings.orientation == 2 ? QPageLayout::Landscape
                                                        : QPageLayout::Portrait);
  // The job margin is added to each of the printer's own margins; a margin of zero or below leaves
  // the layout as it is.
  printer->setPageLayout(withJobMargin(printer->pageLayout(), settings));
  // Checked before any dialog, so an unusable printer fails without asking the user.
  if (!printer->isValid()) {
    return dbe::Status::notFound(printer->printerName().toStdString(),
                                 "the printer is not available");
  }
  if (target == DrawTarget::kChoosePrinter) {
    // The dialog lives on the GUI thread; this thread waits for the user's answer.
    QPrinter* p = printer.get();
    // The promise and the dialog pointer are held by shared_ptr, so the lambdas that outlive this
    // frame on the GUI thread still reach them.
    auto promise = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> answer = promise->get_future().share();
    // The QPointer turns null once the dialog deletes itself on close, so the close-window lambda
    // never calls reject() on a deleted dialog.
    auto dialog = std::make_shared<QPointer<QPrintDialog>>();
    postToGui([p, promise, dialog] {
      auto* d = new QPrintDialog(p);
      d->setAttribute(Qt::WA_DeleteOnClose);
      d->setObjectName(QStringLiteral("printerDialog"));
      // finished fires once when the dialog closes, and only Accepted counts as a choice.
      QObject::connect(d, &QDialog::finished, d,
                       [promise](int result) { promise->set_value(result == QDialog::Accepted); });
      *dialog = d;
      d->open();
    });
    // The answer becomes false when the program closes before the user answers.
    const bool chosen = waitForUser<bool>(
        answer,
        [dialog] {
          if (*dialog) (*dialog)->reject();
        },
        false);
    // A cancel is a successful result holding a null sink, which the caller tells apart from an
    // error Status.
    if (!chosen) return std::unique_ptr<PageSink>();
  }
  return std::unique_ptr<PageSink>(new PrinterSink(std::move(printer), settings));
}

}  // namespace printer::qt
