// The installed printers as the print output module asks about them: the list of names, and
// the tests for a PDF printer driver.
//
// The list is read afresh at every call (a driver installed while the program runs counts at
// once). A name counts as a PDF driver when, upper-cased, it equals "WIN2PDF" or "BULLZIP PDF
// PRINTER" under the program's text comparison, which is not exact: a name that begins with one
// of them counts too.
//
// Thread safety: any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace print {

inline constexpr const char* kWin2PdfDriver = "Win2PDF";
inline constexpr const char* kBullzipDriver = "Bullzip PDF Printer";

// The names of the installed printers, the built-in PDF driver among them.
std::vector<std::string> installedPrinterNames();

// Whether a PDF printer driver is installed.
bool pdfDriverInstalled();

// The PDF driver a job prints through: "Bullzip PDF Printer" when such a printer is installed,
// otherwise "Win2PDF", whether or not it is installed.
std::string pdfDriverName();

// Replaces the whole list with what `source` answers (null: the print layer's list again) and
// returns the previous replacement. The print layer always adds its built-in PDF driver to the
// system's printers; a test of a machine without any PDF driver needs the whole list replaced.
using PrinterNamesSource = std::function<std::vector<std::string>()>;
PrinterNamesSource TEST_setPrinterNames(PrinterNamesSource source);

}  // namespace print
