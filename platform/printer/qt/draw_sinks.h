// The drawn page sinks: the built-in PDF driver (QPdfWriter) and the system's printers
// (QPrinter). Both draw each page as it is ejected and keep nothing of it.
//
// The PDF is written through a QSaveFile: it replaces an older file of that name only once it is
// complete, so a failed job leaves no broken PDF behind.
//
// Thread safety: a sink is made and used by one thread (QPdfWriter and native QPrinter output
// work on report threads); only the printer dialog runs on the GUI thread.
#pragma once

#include <filesystem>
#include <memory>

#include "dbe/io/status.h"
#include "printer/print_services.h"

namespace printer::qt {

dbe::Result<std::unique_ptr<PageSink>> openPdfSink(const std::filesystem::path& file,
                                                   const JobSettings& settings);
// A printer by name, the default printer, or the one the user picks in the printer dialog
// (a null sink when the user cancels it).
dbe::Result<std::unique_ptr<PageSink>> openPrinterSink(DrawTarget target,
                                                       const JobSettings& settings);

}  // namespace printer::qt
