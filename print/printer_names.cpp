/*
 * Answers questions about the installed printers from one list of names. The list comes from a
 * replaceable source held under a mutex, and the print layer's own list is used when no source is
 * set. The PDF checks go through that list, comparing upper-cased names non-exactly.
 */
#include "print/printer_names.h"

#include <mutex>

#include "print/print_options.h"
#include "printer/printer.h"
#include "runtime/value.h"

namespace print {

namespace {

std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}
PrinterNamesSource& source() {
  static PrinterNamesSource s;
  return s;
}

bool listed(std::string_view upperName) {
  for (const std::string& name : installedPrinterNames()) {
    if (rt::textEqualsNonExact(upper(name), upperName)) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> installedPrinterNames() {
  PrinterNamesSource s;
  {
    std::lock_guard lock(sourceMutex());
    // Copies the source under the lock and calls it after the lock is released, so a source that
    // takes long, or that calls TEST_setPrinterNames itself, never runs while the non-recursive
    // mutex is held.
    s = source();
  }
  return s ? s() : printer::installedPrinters();
}

bool pdfDriverInstalled() {
  const std::vector<std::string> names = installedPrinterNames();
  for (const std::string& name : names) {
    const std::string u = upper(name);
    if (rt::textEqualsNonExact(u, "WIN2PDF") || rt::textEqualsNonExact(u, "BULLZIP PDF PRINTER")) {
      return true;
    }
  }
  return false;
}

std::string pdfDriverName() {
  // The name passed in is already upper case, because listed() upper-cases only the installed
  // names before comparing.
  return listed("BULLZIP PDF PRINTER") ? kBullzipDriver : kWin2PdfDriver;
}

PrinterNamesSource TEST_setPrinterNames(PrinterNamesSource s) {
  std::lock_guard lock(sourceMutex());
  // Hands back the replaced source so a test can put it back when it ends.
  PrinterNamesSource previous = std::move(source());
  source() = std::move(s);
  return previous;
}

}  // namespace print
