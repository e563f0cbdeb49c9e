// The library's calls around printing that are not a job: the PDF viewer, opening a file with
// its program, value texts, the screen picture, and the registration of the calls by name.
#include <charconv>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

#include "gui/messages.h"
#include "printer/host_path.h"
#include "printer/job_route.h"
#include "printer/print_services.h"
#include "printer/printer.h"
#include "runtime/routines.h"

namespace printer {

namespace {

// A PDF larger than this is not read into the viewer: the program's reports are far smaller,
// and a huge file is a mistake that must not exhaust memory.
constexpr std::uintmax_t kMaxViewerBytes = 512u << 20;

// NaN and infinities give "***". Whole numbers below 1e15 in magnitude print with no decimals, so
// 3.0 becomes "3". Everything else uses the general format with 10 significant digits, so 1.0/3
// becomes "0.3333333333" and 1e20 becomes "1e+20".
std::string numberText(double n) {
  if (std::isnan(n) || std::isinf(n)) return "***";
  char buf[64];
  const auto r = n == std::floor(n) && std::fabs(n) < 1e15
                     ? std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed, 0)
                     : std::to_chars(buf, buf + sizeof buf, n, std::chars_format::general, 10);
  return std::string(buf, r.ptr);
}

// Keeps the last two digits and first wraps negatives into 0..99. 2024 gives "24", and -5 gives
// (-5 + 100) % 100 = 95.
std::string twoDigits(int n) {
  n = ((n % 100) + 100) % 100;
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

}  // namespace

// One array holding the number 0 is built once, and each call answers it.
rt::Value dcPrintPreviewAcrobatOpt() {
  static const rt::Value options = rt::Value::array({rt::Value(0)});
  return options;
}

// The trimmed name must resolve to an existing host file. The file is read whole only when its
// size is known and at most kMaxViewerBytes, and shown only when it starts with the PDF signature.
// Every failure shows an alert and answers false.
bool dcPrintPreviewAcrobat(std::string_view file, std::string_view title, bool okCancel) {
  auto host = hostPath(trimmed(file), /*mustExist=*/true);
  if (!host.isOk()) {
    gui::guiAlert("The PDF file cannot be shown.;" + host.status().toString(), {"OK"},
                  rt::Value(14), "Print Error");
    return false;
  }
  // When the size cannot be read, ec stays set and bytes stays empty, so the check below rejects
  // the file and its message carries ec's text.
  std::error_code ec;
  const auto size = std::filesystem::file_size(host.value(), ec);
  std::string bytes;
  if (!ec && size <= kMaxViewerBytes) {
    std::ifstream in(host.value(), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    // A stream that failed to open is neither good nor at end, so bytes stays empty.
    if (in.good() || in.eof()) bytes = all.str();
  }
  // An empty or short string compares unequal here too, so unreadable, oversized and short files
  // all end in this alert, which names the file as given.
  if (bytes.compare(0, 5, "%PDF-") != 0) {
    gui::guiAlert("The PDF file cannot be shown.;" + std::string(file) +
                      (ec ? ": " + ec.message() : ": not a PDF file"),
                  {"OK"}, rt::Value(14), "Print Error");
    return false;
  }
  return printServices()->showPdf(bytes, std::string(title), okCancel);
}

// A name containing "://" is passed on unchanged as a URL. Anything else must resolve to an
// existing host file. A blank name answers false without calling the services.
bool dcSpawnUrl(std::string_view file) {
  const std::string name = trimmed(file);
  if (name.empty()) return false;
  if (name.find("://") != std::string::npos) return printServices()->openExternally(name);
  auto host = hostPath(name, /*mustExist=*/true);
  if (!host.isOk()) return false;
  return printServices()->openExternally(host.value().string());
}

// Dates come out month/day/year in two digits each, so 7 March 2024 gives "03/07/24", and an empty
// date gives blanks in the same layout. Arrays recurse, so {1, .T., "a"} gives "{1, .T., a}". An
// object without a target gives "NIL".
std::string dcXtoC(const rt::Value& v) {
  switch (v.kind()) {
    case rt::Value::Kind::kText:
      return v.text();
    case rt::Value::Kind::kNumber:
      return numberText(v.number());
    case rt::Value::Kind::kLogical:
      return v.logical() ? ".T." : ".F.";
    case rt::Value::Kind::kDate: {
      if (v.date().isEmpty()) return "  /  /  ";
      int y = 0, m = 0, d = 0;
      v.date().toYmd(&y, &m, &d);
      return twoDigits(m) + "/" + twoDigits(d) + "/" + twoDigits(y);
    }
    case rt::Value::Kind::kArray: {
      std::string out = "{";
      bool first = true;
      for (const rt::Value& e : v.arr()) {
        if (!first) out += ", ";
        first = false;
        out += dcXtoC(e);
      }
      return out + "}";
    }
    case rt::Value::Kind::kNil:
      return "NIL";
    case rt::Value::Kind::kObject:
      return v.object() ? v.object()->className() : "NIL";
    case rt::Value::Kind::kCallable:
      return "{||...}";
  }
  // Reached only for a kind value outside the listed enumerators.
  return {};
}

// Both calls forward to the services, and the headless set answers false.
bool dcScrn2Clipboard() { return printServices()->screenToClipboard(); }
bool dcPrintClipboard(bool defaultPrinter) {
  return printServices()->printClipboard(defaultPrinter);
}

// call_once registers each name a single time however often this runs. In the routines, a file or
// title argument that is not text becomes an empty string.
void registerRoutines() {
  static std::once_flag once;
  std::call_once(once, [] {
    rt::registerRoutine("DC_PRINTEROK", [](rt::Args& a) -> rt::Value {
      return dcPrinterOk(asPrinter(rt::arg(a, 0)));
    });
    rt::registerRoutine("DC_PRINTEROBJECT", [](rt::Args& a) -> rt::Value {
      // A true second argument releases the thread's current job and answers NIL.
      PrinterRef p = dcPrinterObject(asPrinter(rt::arg(a, 0)), rt::arg(a, 1).isTrue());
      return p ? rt::Value(rt::ObjectRef(p)) : rt::Value();
    });
    rt::registerRoutine("DC_PRINTPREVIEWACROBAT", [](rt::Args& a) -> rt::Value {
      const rt::Value file = rt::arg(a, 0), title = rt::arg(a, 1);
      return dcPrintPreviewAcrobat(file.isText() ? file.text() : std::string(),
                                   title.isText() ? title.text() : std::string(),
                                   rt::arg(a, 2).isTrue());
    });
    rt::registerRoutine("DC_PRINTPREVIEWACROBATOPT",
                        [](rt::Args&) -> rt::Value { return dcPrintPreviewAcrobatOpt(); });
    rt::registerRoutine("DC_ARRAY2EXCEL", [](rt::Args& a) -> rt::Value {
      // The first argument must be text. It is set again from `name` after the call, so whatever
      // dcArray2Excel leaves there reaches the caller even when the write fails.
      if (a.empty() || !a[0].isText()) return false;
      std::string name = a[0].text();
      const dbe::Status st = dcArray2Excel(name, rt::arg(a, 1), rt::arg(a, 7).isTrue());
      a[0] = rt::Value(name);
      if (!st.isOk()) {
        gui::guiAlert("The spreadsheet could not be written.;" + st.toString(), {"OK"},
                      rt::Value(14), "Print Error");
      }
      return st.isOk();
    });
    rt::registerRoutine("DC_SPAWNURL", [](rt::Args& a) -> rt::Value {
      const rt::Value f = rt::arg(a, 0);
      return dcSpawnUrl(f.isText() ? f.text() : std::string());
    });
    rt::registerRoutine("DC_XTOC", [](rt::Args& a) -> rt::Value { return dcXtoC(rt::arg(a, 0)); });
    rt::registerRoutine("DC_SCRN2CLIPBOARD",
                        [](rt::Args&) -> rt::Value { return dcScrn2Clipboard(); });
    rt::registerRoutine("DC_PRINTCLIPBOARD", [](rt::Args& a) -> rt::Value {
      return dcPrintClipboard(rt::arg(a, 0).isTrue());
    });
  });
}

}  // namespace printer
