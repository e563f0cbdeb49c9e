/*
 * Holds the process-wide PrintServices and an optional printer list source, both behind one mutex.
 * The services slot starts out holding a headless set. setPrintServices swaps in another set and
 * falls back to a new headless one when given null, so printServices() never answers null.
 * installedPrinters asks the list source if one is set, else the services. It then makes sure the
 * built-in PDF driver's name is in the list.
 */
#include "printer/print_services.h"

#include <mutex>

#include "printer/job_route.h"

namespace printer {

namespace {

// The services of a process without a toolkit: no system printer, no drawn output, windows
// that answer at once.
class HeadlessServices : public PrintServices {
 public:
  // The headless answers: no printers, no default printer, a draw sink that fails as not
  // supported, and null preview and progress windows.
  std::vector<std::string> systemPrinters() override { return {}; }
  std::string defaultPrinter() override { return {}; }
  dbe::Result<std::unique_ptr<PageSink>> openDrawSink(DrawTarget, const std::filesystem::path& file,
                                                      const JobSettings&) override {
    return dbe::Status::notSupported(file.string(), "no printing backend is installed");
  }
  std::unique_ptr<PreviewSession> openPreview(const JobSettings&) override { return nullptr; }
  std::unique_ptr<ProgressHandle> openProgress(const std::string&, const std::string&,
                                               std::function<void()>) override {
    return nullptr;
  }
  // Answers true without showing anything, so a headless dcPrintPreviewAcrobat reports success
  // once the file passes its checks.
  bool showPdf(const std::string&, const std::string&, bool) override { return true; }
  bool openExternally(const std::string&) override { return false; }
  bool screenToClipboard() override { return false; }
  bool printClipboard(bool) override { return false; }
};

std::mutex gMutex;  // guards gServices and gListSource

// A function-local static is built on first use, so it does not depend on static initialisation
// order. Read or write it only while holding gMutex.
std::shared_ptr<PrintServices>& servicesSlot() {
  static std::shared_ptr<PrintServices> s = std::make_shared<HeadlessServices>();
  return s;
}

PrinterListSource& listSourceSlot() {
  static PrinterListSource s;
  return s;
}

}  // namespace

// The returned shared_ptr keeps these services alive for the caller even if setPrintServices
// replaces them meanwhile.
std::shared_ptr<PrintServices> printServices() {
  std::lock_guard lock(gMutex);
  return servicesSlot();
}

std::shared_ptr<PrintServices> setPrintServices(std::shared_ptr<PrintServices> services) {
  if (!services) services = std::make_shared<HeadlessServices>();
  std::lock_guard lock(gMutex);
  return std::exchange(servicesSlot(), std::move(services));
}

PrinterListSource setPrinterListSource(PrinterListSource source) {
  std::lock_guard lock(gMutex);
  return std::exchange(listSourceSlot(), std::move(source));
}

// The source is copied under the lock and called after it is released. Calling printServices(),
// which locks the same mutex, while still holding it would deadlock.
std::vector<std::string> installedPrinters() {
  PrinterListSource source;
  {
    std::lock_guard lock(gMutex);
    source = listSourceSlot();
  }
  std::vector<std::string> names = source ? source() : printServices()->systemPrinters();
  bool listed = false;
  // The check trims each name and ignores case, so a listed variant of the built-in driver's name
  // with other case or blanks is not added a second time.
  for (const std::string& n : names) listed = listed || equalsNoCase(trimmed(n), kBuiltInPdfDriver);
  if (!listed) names.emplace_back(kBuiltInPdfDriver);
  return names;
}

std::string defaultPrinterName() { return printServices()->defaultPrinter(); }

}  // namespace printer
