// JobRoute: where a job's pages go, decided once from its settings.
//
//   spreadsheet flag                   kExcel    cells collected for the export
//   preview flag                       kPreview  pages kept for the preview window
//   plain-text flag or "TextFile"      kText     to the output file; without one, kChoose
//   "Win2PDF", "Bullzip PDF Printer"   kPdf      the built-in driver writes the output file
//   another printer name               kNamed
//   default-printer flag               kDefault
//   an output file                     kPdf
//   nothing of these                   kChoose   the standard printer dialog
//
// Names compare without regard to case and surrounding blanks.
//
// Thread safety: pure functions.
#pragma once

#include <filesystem>
#include <string>

#include "printer/printer.h"

namespace printer {

enum class JobRoute { kExcel, kPreview, kText, kPdf, kNamed, kDefault, kChoose };

JobRoute chooseRoute(const JobSettings& settings);
// The output file, trimmed, when the job writes to one; else empty.
std::string jobFile(const JobSettings& settings);
bool isPdfDriverName(std::string_view name);
bool isBullzipName(std::string_view name);
std::string trimmed(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);
// The mkstemp pattern of a hidden temporary file beside `target`: "dir/.name.XXXXXX".
std::string tempPatternBeside(const std::filesystem::path& target);

}  // namespace printer
