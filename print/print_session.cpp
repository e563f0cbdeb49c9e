#include "print/print_session.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "files/file_system.h"
#include "gui/messages.h"
#include "print/print_options.h"
#include "print/printer_close.h"
#include "print/printer_names.h"
#include "runtime/clock.h"
#include "runtime/keys.h"
#include "runtime/routines.h"
#include "runtime/variables.h"

namespace print {

namespace {

using rt::Value;

constexpr std::string_view kBadFileChars = "/\\:*?\"<>|";
constexpr std::string_view kMailTag = "PRCHOICE";

// The pause of the PDF preview: the PDF driver and the viewer get time to take the file.
constexpr double kPdfPreviewPause = 2;

std::string removeBlanks(std::string_view s) {
  std::string r;
  for (char c : s) {
    if (c != ' ') r += c;
  }
  return r;
}

std::string replaceBadChars(std::string s) {
  for (char& c : s) {
    if (kBadFileChars.find(c) != std::string_view::npos) c = '-';
  }
  return s;
}

// "vendorpo_201603091405": the trimmed title, "_", today as YYYYMMDD and the time as HHMM.
std::string timeStamped(const std::string& title) {
  const rt::LocalTime t = rt::now();
  auto digits = [](int v, size_t width) {
    std::string d = std::to_string(v < 0 ? 0 : v);
    return d.size() < width ? std::string(width - d.size(), '0') + d : d;
  };
  return allTrim(title) + "_" + digits(t.year, 4) + digits(t.month, 2) + digits(t.day, 2) +
         digits(t.hour, 2) + digits(t.minute, 2);
}

// The leading number of a font ("11.Lucida Console Bold" gives 11), 0 when there is none.
int leadingPointSize(std::string_view font) {
  size_t i = font.find_first_not_of(' ');
  int n = 0;
  for (; i < font.size() && font[i] >= '0' && font[i] <= '9' && n < 10000; ++i) {
    n = n * 10 + (font[i] - '0');
  }
  return n;
}

// A number of the record as a whole number for the print layer; what no int can hold (a huge
// value, not a number) becomes `fallback`.
int wholeNumber(double v, int fallback) {
  if (!(v > -1e6 && v < 1e6)) return fallback;
  return static_cast<int>(v);
}

// Rounded to a whole number, halves upwards.
int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

std::string sessionText(std::string_view name) {
  const Value v = rt::var(name);
  return v.text();
}

// A file name made whole: a bare name goes into the default directory, and a path without a
// drive gets the current drive. A network path (two leading backslashes) is kept.
std::string completePath(std::string name) {
  if (isBlank(name) || name.rfind("\\\\", 0) == 0) return name;
  if (name.find('\\') == std::string::npos) {
    name = allTrim(sessionText("subdef")) + "\\" + allTrim(name);
  }
  if (name.size() < 2 || name[1] != ':') name = sessionText("vdrive") + name;
  return name;
}

bool modeIn(double mode, std::initializer_list<int> modes) {
  for (int m : modes) {
    if (mode == m) return true;
  }
  return false;
}

void deleteQuietly(const std::string& path) {
  if (isBlank(path)) return;
  files::FileSystem& fs = files::FileSystem::process();
  auto there = fs.exists(path);
  if (there.isOk() && there.value()) (void)fs.remove(path);
}

}  // namespace

bool waitForKey(double seconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  for (;;) {
    if (rt::keyboardNext().has_value()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

PrintJobPlan planPrintJob(const Value& cTitleArg, const Value& nOrientationArg,
                          const Value& cFontArg, const Value& nCopiesArg) {
  PrintOptions& o = saPrintOptions();
  PrintJobPlan plan;
  printer::JobSettings& s = plan.settings;

  // 1. The defaults. Slots the chooser never prepared give the layer's own defaults.
  const std::string cTitle = rt::guarded(cTitleArg, Value("Print_Job")).text();
  const Value orientation = rt::guarded(nOrientationArg, o.get(kSlotLayout));
  const double layout = orientation.isNumber() ? orientation.number() : 1;
  int nOrientation = wholeNumber(layout, 1);
  const Value font = rt::guarded(cFontArg, o.get(kSlotFont));
  std::string cFont = font.isText() ? font.text() : std::string();
  if (isBlank(cFont)) cFont = "11.Courier New";
  const Value copies = rt::guarded(nCopiesArg, o.get(kSlotCopies));
  const int nCopies = copies.isNumber() ? wholeNumber(copies.number(), 1) : 1;
  const std::string cTitle2 = timeStamped(cTitle);

  const double mode = o.number(kSlotMode);
  const bool textFormat = o.logical(kSlotTextFormat);
  std::string cPrinterName;

  // 2, 3
  std::string cFileName = allTrim(o.text(kSlotFileName));
  const std::string cPDFDriver = pdfDriverName();

  // 4. The PDF of the PDF preview or of an e-mail: named after the title and the time.
  if (modeIn(mode, {kModePdfPreview, kModeEmail}) && !textFormat) {
    cPrinterName = cPDFDriver;
    std::string name = removeBlanks(cTitle2) + ".PDF";
    // An e-mail's file is named after the title: no character of it may lead the name (or the
    // deletion of an old file of that name) out of the data directory.
    if (mode == kModeEmail) name = replaceBadChars(name);
    o.set(kSlotOutputFile, name);
    cFileName = name;
    plan.staleFile = name;
    plan.temporary = true;
  }
  // 5
  if (!isBlank(o.text(kSlotFileName)) && !textFormat) {
    cPrinterName = cPDFDriver;  // a PDF to the file the user named
  } else if (!isBlank(o.text(kSlotRecipients)) && mode == kModeEmail) {
    std::string name;
    if (textFormat) {
      cPrinterName = std::string(printer::kTextFilePrinter);
      name = removeBlanks(cTitle2) + ".TXT";
    } else {
      cPrinterName = cPDFDriver;
      name = removeBlanks(cTitle) + ".PDF";
    }
    name = replaceBadChars(name);
    o.set(kSlotOutputFile, name);
    cFileName = name;
    plan.temporary = true;
  }
  // 6. The spreadsheet's name.
  if (!isBlank(o.text(kSlotFileName)) && mode == kModeSpreadsheet &&
      upper(o.text(kSlotFileName)).find("XLS") == std::string::npos) {
    const std::string name = allTrim(o.text(kSlotFileName)) + ".xls";
    o.set(kSlotFileName, name);
    cFileName = name;
  }
  // 7. Files get the whole page; printers keep a margin.
  const double nMargin =
      modeIn(mode, {kModePdfPreview, kModeFile, kModeEmail, kModeSpreadsheet}) ? 0 : 3;
  // 8. The grid and the font.
  int nRows = 60;
  int nCols = 84;
  if (mode == kModeSpreadsheet) {
    // The cells of a sheet follow the font's size. A font without a size is taken as the
    // default page font's 11 points rather than dividing by zero.
    int nPointSize = leadingPointSize(cFont);
    if (nPointSize <= 0) nPointSize = leadingPointSize(kDefaultPageFont);
    if (layout == 1) {
      nRows = roundHalfUp(726.0 / nPointSize);
      nCols = roundHalfUp(880.0 / nPointSize);
    } else {
      nRows = roundHalfUp(510.0 / nPointSize);
      nCols = roundHalfUp(1139.0 / nPointSize);
    }
  } else if (layout == 1) {
    nRows = 60;
    nCols = 84;
    cFont = "9.Arial";
  } else if (layout == 2) {
    nRows = 44;
    nCols = 150;
    cFont = "8.Arial";
  } else {
    nRows = 60;
    nCols = 132;
    cFont = "7.Arial";
    nOrientation = 1;
  }
  // 9, 10
  cFileName = completePath(cFileName);
  o.set(kSlotOutputFile, cFileName);

  // 11. The job settings.
  s.printerName = cPrinterName;
  s.rows = nRows;
  s.columns = nCols;
  s.copies = nCopies;
  s.toFile = !isBlank(cFileName);
  s.outFile = cFileName;
  s.font = allTrim(cFont);
  s.preview = mode == kModePreview;
  s.plainText = textFormat && modeIn(mode, {kModeFile, kModeEmail});
  s.defaultPrinter = mode == kModeDefaultPrinter;
  s.orientation = nOrientation;
  s.margin = nMargin;
  s.scale = 1.6;
  s.title = "Print Job: " + allTrim(cTitle);
  s.progressMessage = std::string(printer::kDefaultProgressMessage);
  s.buttons = rt::varGet("abuttons").value_or(Value());
  s.acrobat = mode == kModePdfPreview;
  s.excel = mode == kModeSpreadsheet;
  return plan;
}

bool PrintOn(const Value& cTitle, Value& oPrinter, const Value& nOrientation, const Value& cFont,
             const Value& nCopies) {
  const PrintJobPlan plan = planPrintJob(cTitle, nOrientation, cFont, nCopies);
  // A PDF of an earlier run under the same name would be opened instead of this run's if the
  // driver failed; one that cannot be deleted is left as it is.
  deleteQuietly(plan.staleFile);
  saPrintOptions().setOutputTemporary(plan.temporary);

  printer::PrinterRef p = printer::dcPrinterOn(plan.settings);
  oPrinter = p ? Value(rt::ObjectRef(p)) : Value();
  if (saPrintOptions().number(kSlotMode) == kModePdfPreview) (void)waitForKey(kPdfPreviewPause);
  return p != nullptr && p->lActive();
}

void PrintOff(const Value& oPrinter, const Value& cTitleArg) {
  PrintOptions& o = saPrintOptions();
  // 1
  const Value cTitle = rt::guarded(cTitleArg, o.get(kSlotTitle));
  printer::PrinterRef p =
      oPrinter.isObject() ? printer::asPrinter(oPrinter) : printer::dcPrinterObject();
  // 2. Decided before the job is closed.
  const double mode = o.number(kSlotMode);
  const bool mail = !isBlank(o.text(kSlotOutputFile)) && mode == kModeEmail;
  // 3. The PDF viewer gets OK and Cancel only for the built-in preview's mode, which never
  // reaches it: the PDF preview shows its PDF with a Close button.
  const bool okCancel = mode == kModePreview;
  const bool delivered = DC_PrinterOxx(p, Value(), okCancel);
  // 8. Only the session's own temporary file goes: the PDF of the PDF preview and the e-mail's
  // attachment. A file the user asked for (sent to a file, exported to a spreadsheet) stays.
  const auto dropTemporaryFile = [&] {
    if (o.outputTemporary() && modeIn(mode, {kModePdfPreview, kModeEmail})) {
      deleteQuietly(o.text(kSlotOutputFile));
    }
  };

  [&] {
    // 4
    if (p != nullptr && p->lterminated() && mode != kModePreview) {
      gui::msgBox(Value::array({Value("Print Job Terminated")}), Value(5));
      return;
    }
    // 5
    if (modeIn(mode, {kModeSelectedPrinter, kModeDefaultPrinter})) {
      gui::msgBox(Value::array({Value("Print Job Completed")}), Value(5));
    }
    // 6
    if (mode == kModePdfPreview) (void)waitForKey(kPdfPreviewPause);
    // 7
    if (!mail || !delivered) return;
    if (!isBlank(o.text(kSlotFileName)) && !o.logical(kSlotTextFormat)) {
      gui::winAlert(
          "Please Wait Until the PDF file notification is closed. Press enter when completed to "
          "send Email");
    }
    rt::sleepHundredths(10);
    const Value wait = gui::waitOn("Please Wait While Creating Email");
    const Value cMessage = o.get(kSlotMemo);
    const Value cAttach = o.get(kSlotOutputFile);
    const std::string recipients = allTrim(o.text(kSlotRecipients));
    bool sent = false;
    try {
      rt::Args args{Value(), Value(),  Value(recipients), cTitle,         Value(""),
                    cAttach, cMessage, Value(""),         Value(kMailTag)};
      sent = rt::call("SendMail", args).isTrue();
    } catch (...) {
      // The sender's error (its settings table cannot be opened) leaves no attachment behind.
      gui::impl(wait);
      dropTemporaryFile();
      (void)printer::dcPrinterObject(nullptr, /*release=*/true);
      throw;
    }
    gui::impl(wait);
    if (sent) {
      gui::messageBox("Report has been sent via email to: " + recipients);
    } else {
      gui::messageBox("Email Failed. Report has not been sent via email to: " + recipients);
    }
  }();

  dropTemporaryFile();
  // 9
  (void)printer::dcPrinterObject(nullptr, /*release=*/true);
}

}  // namespace print
