/*
 * Runs one print job, a Printer, from start to end. dcPrinterOn builds the job, makes it the
 * thread's current one and picks its route. It then opens a text or drawn sink, a preview session,
 * or a spreadsheet collection. atSay adds items to the current page, and eject hands that page
 * through flushPage to the collection, the preview buffer or the sink. destroy, or the destructor,
 * flushes the last page, closes the progress window, finishes the sink and finally runs the
 * preview. A failure or a stop from the progress window sets terminated_, and after that no more
 * items or pages are taken.
 */
#include "printer/printer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <utility>

#include "gui/messages.h"
#include "printer/host_path.h"
#include "printer/job_route.h"
#include "printer/page_grid.h"
#include "printer/print_services.h"
#include "printer/text_sink.h"

namespace printer {

namespace {

// Each thread has its own current job. dcPrinterOn sets it, and dcPrinterOk and dcPrinterObject
// fall back to it.
thread_local PrinterRef tCurrentPrinter;
// A fetch_add on an atomic gives each job a distinct id across threads, starting at 1.
std::atomic<std::uint64_t> gNextJobId{1};

void showError(std::string_view what, const dbe::Status& status) {
  gui::guiAlert(std::string(what) + ";" + status.toString(), {"OK"}, rt::Value(14), "Print Error");
}

}  // namespace

// font_ is read from settings_ after the move, which works only while settings_ is declared before
// font_.
Printer::Printer(JobSettings settings, std::uint64_t id)
    : settings_(std::move(settings)), id_(id), font_(trimmed(settings_.font)) {
  // Rows, columns and copies below 1 become 1, and a blank font becomes the default font.
  settings_.rows = std::max(settings_.rows, 1);
  settings_.columns = std::max(settings_.columns, 1);
  settings_.copies = std::max(settings_.copies, 1);
  if (font_.empty()) font_ = "11.Courier New";
}

// With preview_ cleared first, destroy's preview branch finds nothing and never waits on a window.
Printer::~Printer() {
  // A job nobody ended still delivers its pages, but a preview that nobody waits for is not
  // shown.
  preview_.reset();
  if (!destroyed_) (void)destroy();
}

// Counts the pages collected so far, plus one for the current page if it holds items.
int Printer::aBufferCount() const {
  return static_cast<int>(buffer_.size()) + (page_.empty() ? 0 : 1);
}

// Each page keeps its own font list, and items refer to entries by index. A font not yet on the
// page is appended. For example, with fonts {"9.Arial"} a new font gets index 1.
std::uint32_t Printer::fontIndex() {
  for (std::uint32_t i = 0; i < page_.fonts.size(); ++i) {
    if (page_.fonts[i] == font_) return i;
  }
  page_.fonts.push_back(font_);
  return static_cast<std::uint32_t>(page_.fonts.size() - 1);
}

// Items are dropped when the job is inactive, destroyed or stopped. The font index is taken now,
// so a later setFont leaves this item unchanged.
void Printer::atSay(int row, int column, std::string_view text, Align align) {
  if (!active_ || destroyed_ || terminated_.load()) return;
  TextItem item;
  item.row = row;
  item.column = column;
  item.text = std::string(text);
  item.align = align;
  item.font = fontIndex();
  page_.items.push_back(std::move(item));
}

// A blank name is ignored and the previous font is kept.
void Printer::setFont(std::string_view font) {
  std::string f = trimmed(font);
  if (!f.empty()) font_ = std::move(f);
}

// Groups items with a row from 0 to 32767 and non-blank text by row. Each row is sorted by text
// start column, and the stable sort keeps equal starts in placement order. The page becomes one
// sheet of trimmed cells, with rows that have no items left as empty arrays. Example: "A"
// right-aligned at column 5 starts at 5 and "B" left at 10, so row 2 gives ["A","B"] and rows 0
// and 1 are empty.
void Printer::collectExcel(const Page& page) {
  std::vector<std::vector<const TextItem*>> rows;
  for (const TextItem& item : page.items) {
    if (item.row < 0 || item.row > 32767 || trimmed(item.text).empty()) continue;
    if (static_cast<std::size_t>(item.row) >= rows.size()) rows.resize(item.row + 1);
    rows[item.row].push_back(&item);
  }
  rt::Array sheet;
  sheet.reserve(rows.size());
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const TextItem* a, const TextItem* b) {
      return textStartColumn(a->column, static_cast<int>(a->text.size()), a->align) <
             textStartColumn(b->column, static_cast<int>(b->text.size()), b->align);
    });
    rt::Array cells;
    for (const TextItem* item : row) cells.emplace_back(trimmed(item->text));
    sheet.push_back(rt::Value::array(std::move(cells)));
  }
  excelSheets_.arr().push_back(rt::Value::array(std::move(sheet)));
}

// Only the first failure shows an alert. Later failures replace error_ silently.
void Printer::fail(dbe::Status status) {
  const bool first = error_.isOk();
  error_ = std::move(status);
  terminated_.store(true);
  if (first) showError("The print job was stopped.", error_);
}

// Ends the current page; the next one begins with the next item placed.
dbe::Status Printer::flushPage() {
  // page_ is reset explicitly after the move, so the next page starts empty whatever state the
  // move left behind.
  Page page = std::move(page_);
  page_ = Page{};
  // The count rises before the sink write, so a page whose write fails still counts. The final
  // eject in eject relies on this count.
  ++pagesWritten_;
  if (settings_.excel) {
    collectExcel(page);
  } else if (settings_.preview) {
    buffer_.push_back(std::move(page));
  } else if (sink_) {
    dbe::Status st = sink_->writePage(page);
    if (!st.isOk()) {
      fail(st);
      return st;
    }
  }
  return dbe::Status::ok();
}

dbe::Status Printer::eject() {
  if (!active_ || destroyed_) return dbe::Status::ok();
  if (terminated_.load()) return error_;
  // The final eject of a preview (lStopEject) ends the page without leaving an empty one behind.
  if (stopEject_ && page_.empty() && pagesWritten_ > 0) return dbe::Status::ok();
  return flushPage();
}

// A second call only returns error_. A job that never became active, because it failed to start or
// its dialog was cancelled, is just marked destroyed. The order of the steps matters: the last
// page must be flushed before finish, and the preview runs last over the complete buffer.
dbe::Status Printer::destroy() {
  if (destroyed_) return error_;
  destroyed_ = true;
  if (!active_) return error_;
  // A failed flush is already recorded and shown through fail.
  if (!page_.empty() && !terminated_.load()) (void)flushPage();
  progress_.reset();
  if (sink_) {
    dbe::Status st = sink_->finish();
    sink_.reset();
    // A finish failure is recorded and shown only when no earlier error exists, so the first cause
    // stays in error_.
    if (!st.isOk() && error_.isOk()) {
      error_ = st;
      terminated_.store(true);
      showError("The print job could not be finished.", st);
    }
  }
  if (preview_) {
    if (!buffer_.empty() && !terminated_.load()) {
      // currPage_ is clamped into the buffer. With 3 pages, 0 becomes 1 and 9 becomes 3.
      const int page = std::clamp(currPage_, 1, static_cast<int>(buffer_.size()));
      // A cancelled preview marks the job terminated, so lterminated reports it afterwards.
      if (preview_->run(buffer_, page) == PreviewSession::Outcome::kCancelled) {
        terminated_.store(true);
      }
    }
    preview_.reset();
  }
  active_ = false;
  return error_;
}

// Names match without regard to case, and an unknown name answers NIL. aBuffer answers the page
// numbers 1..n, not the pages themselves.
rt::Value Printer::get(std::string_view name) const {
  const auto is = [&](std::string_view n) { return equalsNoCase(name, n); };
  if (is("lActive")) return active_;
  if (is("lterminated")) return lterminated();
  if (is("lExcel")) return lExcel();
  if (is("lDone")) return done_;
  if (is("lPreview")) return lPreview();
  if (is("aBuffer")) {
    rt::Array pages;
    for (int i = 0; i < aBufferCount(); ++i) pages.emplace_back(i + 1);
    return rt::Value::array(std::move(pages));
  }
  if (is("nLastPage")) return lastPage_;
  if (is("nCurrPage")) return currPage_;
  if (is("oDlg")) return dlg_ ? rt::Value(rt::ObjectRef(dlg_)) : rt::Value();
  if (is("oOkButton")) return okButton_ ? rt::Value(rt::ObjectRef(okButton_)) : rt::Value();
  if (is("lStopEject")) return stopEject_;
  if (is("lAcrobat")) return lAcrobat();
  if (is("cOutFile")) return settings_.outFile;
  if (is("cTitle")) return settings_.title;
  if (is("aExcelSheet")) return excelSheets_;
  if (is("lCombineSheets")) return lCombineSheets();
  if (is("oBullZip")) return bullzip_ ? rt::Value(bullzip_) : rt::Value();
  return {};
}

// A name is accepted only with its value kind. For example, "lDone" with a number answers false.
// oBullZip takes only NIL. Numbers are cut toward zero, so 2.9 becomes 2.
bool Printer::set(std::string_view name, const rt::Value& value) {
  const auto is = [&](std::string_view n) { return equalsNoCase(name, n); };
  if (value.isLogical()) {
    if (is("lDone")) return done_ = value.logical(), true;
    if (is("lStopEject")) return stopEject_ = value.logical(), true;
    if (is("lCombineSheets")) return settings_.combineSheets = value.logical(), true;
  }
  if (is("oBullZip") && value.isNil()) {  // the driver's control object is let go
    bullzip_.reset();
    return true;
  }
  if (value.isNumber()) {
    if (is("nLastPage")) return lastPage_ = static_cast<int>(value.number()), true;
    if (is("nCurrPage")) return currPage_ = static_cast<int>(value.number()), true;
  }
  return false;
}

// Answers null for a non-object value and for an object of another class.
PrinterRef asPrinter(const rt::Value& v) {
  if (!v.isObject()) return nullptr;
  return std::dynamic_pointer_cast<Printer>(v.object());
}

// Always answers a job, and the job is made current before anything can fail. failStart returns it
// with error_ set and active_ still false, so dcPrinterOk reports false for it.
PrinterRef dcPrinterOn(const JobSettings& settings) {
  auto p = std::make_shared<Printer>(settings, gNextJobId.fetch_add(1));
  tCurrentPrinter = p;
  const JobSettings& s = p->settings_;
  const JobRoute route = chooseRoute(s);
  std::shared_ptr<PrintServices> services = printServices();

  const auto failStart = [&](dbe::Status st) {
    p->error_ = std::move(st);
    showError("The print job could not be started.", p->error_);
    return p;
  };

  std::filesystem::path host;
  const std::string file = jobFile(s);
  // Both file routes resolve the output file to a host path that need not exist yet.
  if (route == JobRoute::kText || route == JobRoute::kPdf) {
    if (file.empty()) {
      return failStart(dbe::Status::invalidArgument("the PDF printer driver needs an output file",
                                                    trimmed(s.printerName)));
    }
    auto h = hostPath(file, /*mustExist=*/false);
    if (!h.isOk()) return failStart(h.status());
    host = std::move(h.value());
  }

  switch (route) {
    case JobRoute::kExcel:
      p->excelSheets_ = rt::Value::array();
      break;
    case JobRoute::kPreview:
      p->preview_ = services->openPreview(s);
      // The preview route needs a window, and the headless services answer null here.
      if (!p->preview_) return failStart(dbe::Status::notSupported("", "no preview window here"));
      p->dlg_ = p->preview_->window();
      p->okButton_ = p->preview_->okButton();
      break;
    case JobRoute::kText: {
      auto sink = TextSink::open(host, file);
      if (!sink.isOk()) return failStart(sink.status());
      p->sink_ = std::move(sink.value());
      break;
    }
    case JobRoute::kPdf: {
      auto sink = services->openDrawSink(DrawTarget::kPdfFile, host, s);
      if (!sink.isOk()) return failStart(sink.status());
      p->sink_ = std::move(sink.value());
      if (isBullzipName(s.printerName)) p->bullzip_ = std::make_shared<BullzipControl>(file);
      break;
    }
    case JobRoute::kNamed:
    case JobRoute::kDefault:
    case JobRoute::kChoose: {
      const DrawTarget target = route == JobRoute::kNamed     ? DrawTarget::kNamedPrinter
                                : route == JobRoute::kDefault ? DrawTarget::kDefaultPrinter
                                                              : DrawTarget::kChoosePrinter;
      // The trimmed name must match an installed printer, ignoring case, before any sink is
      // opened.
      if (target == DrawTarget::kNamedPrinter) {
        const std::string name = trimmed(s.printerName);
        const auto names = services->systemPrinters();
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return equalsNoCase(n, name); })) {
          return failStart(dbe::Status::notFound(name, "no printer of this name is installed"));
        }
      }
      auto sink = services->openDrawSink(target, {}, s);
      if (!sink.isOk()) return failStart(sink.status());
      // A cancelled dialog leaves the job inactive with no error and shows no alert.
      if (!sink.value()) return p;  // the user cancelled the printer dialog
      p->sink_ = std::move(sink.value());
      break;
    }
  }
  p->active_ = true;
  if (!trimmed(s.progressMessage).empty()) {
    // The stop callback holds only a weak reference, so the progress window does not keep the job
    // alive, and a stop after the job is gone does nothing.
    std::weak_ptr<Printer> weak = p;
    p->progress_ = services->openProgress(s.progressMessage, s.title, [weak] {
      if (auto job = weak.lock()) job->requestStop();
    });
  }
  return p;
}

// A null argument falls back to the thread's current job.
bool dcPrinterOk(const PrinterRef& p) {
  const PrinterRef& job = p ? p : tCurrentPrinter;
  return job && job->lActive() && !job->lterminated();
}

// Releasing clears the thread's current job and answers null whatever `p` is.
PrinterRef dcPrinterObject(const PrinterRef& p, bool release) {
  if (release) {
    tCurrentPrinter.reset();
    return nullptr;
  }
  return p ? p : tCurrentPrinter;
}

}  // namespace printer
