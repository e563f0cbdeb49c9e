/*
 * String helpers for the print layer, and the choice of where a print job goes. Every name
 * comparison trims spaces and tabs and ignores case.
 */
#include "printer/job_route.h"

#include <cctype>

namespace printer {

std::string trimmed(std::string_view s) {
  // Only spaces and tabs count as blanks. An all-blank string gives an empty result.
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Compares byte by byte, so case folding covers single-byte characters only.
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// For example, "/out/r.xlsx" gives "/out/.r.xlsx.XXXXXX". The file stays in the target's directory
// so that a later rename does not cross file systems, and the six X's are the part mkstemp
// replaces.
std::string tempPatternBeside(const std::filesystem::path& target) {
  std::string name(".");
  name += target.filename().string();
  name += ".XXXXXX";
  return (target.parent_path() / name).string();
}

bool isBullzipName(std::string_view name) { return equalsNoCase(trimmed(name), kBullzipPdfDriver); }

bool isPdfDriverName(std::string_view name) {
  return equalsNoCase(trimmed(name), kBuiltInPdfDriver) || isBullzipName(name);
}

std::string jobFile(const JobSettings& settings) {
  // The job writes to the file that is named, even when the caller did not set the flag.
  return trimmed(settings.outFile);
}

// The checks are in priority order: excel, then preview, then text, then a PDF driver name, then
// any other named printer, then the default printer. After those, a named output file means PDF,
// and with nothing left the user chooses.
JobRoute chooseRoute(const JobSettings& s) {
  const std::string name = trimmed(s.printerName);
  const bool hasFile = !jobFile(s).empty();
  if (s.excel) return JobRoute::kExcel;
  if (s.preview) return JobRoute::kPreview;
  if (s.plainText || equalsNoCase(name, kTextFilePrinter)) {
    // A text job with no file to write to falls back to letting the user choose.
    return hasFile ? JobRoute::kText : JobRoute::kChoose;
  }
  if (isPdfDriverName(name)) return JobRoute::kPdf;
  if (!name.empty()) return JobRoute::kNamed;
  if (s.defaultPrinter) return JobRoute::kDefault;
  if (hasFile) return JobRoute::kPdf;
  return JobRoute::kChoose;
}

}  // namespace printer
