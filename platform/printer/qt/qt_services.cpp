// The PrintServices on Qt.
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QUrl>
#include <QWidget>

#include "gui/backend.h"
#include "gui/main_window.h"
#include "gui/qt/qt_backend.h"
#include "printer/print_services.h"
#include "printer/qt/draw_sinks.h"
#include "printer/qt/gui_call.h"
#include "printer/qt/preview_window.h"
#include "printer/qt/printer_qt.h"
#include "printer/qt/viewer_windows.h"

namespace printer::qt {

namespace {

std::vector<std::string> toStrings(const QStringList& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

// The program's main window, or null (GUI thread).
QWidget* mainWindow() {
  const rt::Value app = gui::appWindow();
  if (app.isObject()) {
    if (auto w = std::dynamic_pointer_cast<gui::Window>(app.object())) {
      if (QMainWindow* m = gui::qt::mainWindowWidget(*w)) return m;
    }
  }
  return nullptr;
}

// Prints one image on one page, scaled to fit the printable area. With defaultPrinter set and a
// default printer name present, no dialog is shown. Otherwise a print dialog is opened on the GUI
// thread and the calling thread waits for its answer. The result is false for a null image, a
// dialog not accepted, a failed wait, or a painter that cannot begin or end.
bool printImage(const QImage& image, bool defaultPrinter) {
  if (image.isNull()) return false;
  // The dialog writes the user's choices into this printer through the raw pointer p. This
  // shared_ptr keeps the printer alive for the whole function.
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  const bool haveDefault = !QPrinterInfo::defaultPrinterName().isEmpty();
  // Asking for the default printer when no default name exists falls through to the dialog.
  if (defaultPrinter && haveDefault) {
    printer->setPrinterName(QPrinterInfo::defaultPrinterName());
  } else {
    // The dialog's finished signal fulfils this promise once. waitForUser reads the shared future
    // on the calling thread.
    auto done = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> answer = done->get_future().share();
    // The QPointer turns null when the dialog deletes itself, so the callback below never touches
    // a deleted dialog.
    auto dialog = std::make_shared<QPointer<QPrintDialog>>();
    QPrinter* p = printer.get();
    postToGui([p, done, dialog] {
      auto* d = new QPrintDialog(p);
      d->setObjectName(QStringLiteral("printerDialog"));
      // With WA_DeleteOnClose the dialog frees itself when it closes, so nothing else owns it.
      d->setAttribute(Qt::WA_DeleteOnClose);
      // The connection uses d as its context, so it goes away with the dialog. Only
      // QDialog::Accepted counts as true.
      QObject::connect(d, &QDialog::finished, d,
                       [done](int r) { done->set_value(r == QDialog::Accepted); });
      *dialog = d;
      // open() shows the dialog window-modal and returns at once, so the GUI thread's event loop
      // keeps running.
      d->open();
    });
    // The callback given to waitForUser rejects the dialog only if it still exists, going through
    // the shared QPointer.
    if (!waitForUser<bool>(
            answer,
            [dialog] {
              if (*dialog) (*dialog)->reject();
            },
            false)) {
      return false;
    }
  }
  QPainter painter;
  if (!painter.begin(printer.get())) return false;
  // paintRectPixels gives the printable area in device pixels at the printer's resolution. For
  // example, a 1000x500 image on a 4800x6600 area scales to 4800x2400, drawn from the area's top
  // left.
  const QRect area = printer->pageLayout().paintRectPixels(printer->resolution());
  const QSize size = image.size().scaled(area.size(), Qt::KeepAspectRatio);
  painter.drawImage(QRect(QPoint(0, 0), size), image);
  // end() finishes the page and the job, and its result is the result of printing.
  return painter.end();
}

class QtPrintServices : public PrintServices {
 public:
  std::vector<std::string> systemPrinters() override {
    return toStrings(QPrinterInfo::availablePrinterNames());
  }
  std::string defaultPrinter() override { return QPrinterInfo::defaultPrinterName().toStdString(); }

  dbe::Result<std::unique_ptr<PageSink>> openDrawSink(DrawTarget target,
                                                      const std::filesystem::path& file,
                                                      const JobSettings& settings) override {
    // Only the PDF target uses file. Every other target goes to the printer sink with the settings
    // alone.
    if (target == DrawTarget::kPdfFile) return openPdfSink(file, settings);
    return openPrinterSink(target, settings);
  }
  std::unique_ptr<PreviewSession> openPreview(const JobSettings& settings) override {
    return makePreviewSession(settings);
  }
  std::unique_ptr<ProgressHandle> openProgress(const std::string& message, const std::string& title,
                                               std::function<void()> onStop) override {
    return openProgressWindow(message, title, std::move(onStop));
  }
  bool showPdf(const std::string& pdfBytes, const std::string& title, bool okCancel) override {
    return showPdfViewer(pdfBytes, title, okCancel);
  }
  bool openExternally(const std::string& what) override {
    const QString s = QString::fromStdString(what);
    // Text starting with '/' is taken as a local path and turned into a file URL. Anything else is
    // parsed as a URL as given.
    const QUrl url = s.startsWith('/') ? QUrl::fromLocalFile(s) : QUrl(s);
    return callOnGui<bool>([url] { return QDesktopServices::openUrl(url); });
  }
  bool screenToClipboard() override {
    // Grabs the program's main window if there is one, otherwise the whole primary screen (window
    // id 0). If both give a null image, the result is false and the clipboard is left as it was.
    return callOnGui<bool>([] {
      QImage image;
      if (QWidget* w = mainWindow()) {
        image = w->grab().toImage();
      } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        image = screen->grabWindow(0).toImage();
      }
      if (image.isNull()) return false;
      QGuiApplication::clipboard()->setImage(image);
      return true;
    });
  }
  bool printClipboard(bool defaultPrinter) override {
    // Only the clipboard read runs on the GUI thread; printImage runs on the calling thread. An
    // empty clipboard gives a null image, so the result is false.
    const QImage image = callOnGui<QImage>([] { return QGuiApplication::clipboard()->image(); });
    return printImage(image, defaultPrinter);
  }
};

}  // namespace

void usePrinterQt() {
  // installGuiBridge runs on every call. The rest runs once per process, guarded by a plain static
  // that is read and set without a lock.
  installGuiBridge();
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Qt loads its print support plugin at the first question; ask here, on the GUI thread, so
  // that report threads never race to load it.
  (void)QPrinterInfo::availablePrinterNames();
  // The services are installed before registerRoutines runs.
  setPrintServices(std::make_shared<QtPrintServices>());
  registerRoutines();
}

}  // namespace printer::qt
