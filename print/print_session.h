// The print session of a report: PrintOn turns the print options record (print_options.h) into
// a print job on the chosen destination and hands the report its printer object; PrintOff
// closes the job, tells the user how it ended, mails the produced file in e-mail mode, deletes
// the session's temporary file and releases the printer object.
//
//   Value oPrinter;
//   if (PrintOn("vendorpo", oPrinter)) {
//     ... pages through printer::asPrinter(oPrinter) ...
//     PrintOff(oPrinter);
//   }
//
// Session-wide variables read: `subdef` (the default directory, "\vadnorel") and `vdrive` (the
// current drive, "C:") to complete a file name into a full path, and `abuttons`, the preview
// toolbar's buttons, handed to the print layer unchanged. PrintOff calls the routine `SendMail`
// by name.
//
// Thread safety: runs on the calling (report) thread, which owns the printer object from PrintOn
// to PrintOff. The record is shared by every thread (print_options.h).
#pragma once

#include <string>

#include "printer/printer.h"
#include "runtime/value.h"

namespace print {

// What PrintOn works out from its arguments and the record before it starts the job.
struct PrintJobPlan {
  printer::JobSettings settings;
  // A time-stamped PDF of an earlier run to delete before the job starts (relative name as
  // made, before path completion); empty: none.
  std::string staleFile;
  // The output file (slot 7) is a temporary file named after the report title.
  bool temporary = false;
};

// Steps 1 to 10 of PrintOn: the argument defaults, the printer or driver, the file name and its
// full path, the grid, font and margin, and the job settings. Writes slot 7 (the completed
// path, blank when no file is involved) and, for the spreadsheet export, slot 3 (".xls" added).
// Nothing on disk is touched.
PrintJobPlan planPrintJob(const rt::Value& cTitle, const rt::Value& nOrientation,
                          const rt::Value& cFont, const rt::Value& nCopies);

// PrintOn(cTitle, @oPrinter, nOrientation, cFont, nCopies): starts the job; `oPrinter` receives
// the printer object. True when the print layer made an active job; false otherwise (the user
// cancelled the printer dialog, the output file cannot be created): the caller must not print
// then. In PDF preview mode it waits up to 2 seconds for a key before it returns.
bool PrintOn(const rt::Value& cTitle, rt::Value& oPrinter, const rt::Value& nOrientation = {},
             const rt::Value& cFont = {}, const rt::Value& nCopies = {});

// PrintOff(oPrinter, cTitle): ends the session. `oPrinter` not an object: the calling thread's
// current printer object. `cTitle` (the e-mail subject) is defaulted to slot 17.
void PrintOff(const rt::Value& oPrinter = {}, const rt::Value& cTitle = {});

// Waits up to `seconds` for a key in the calling thread's keyboard buffer and takes it; true
// when one came.
bool waitForKey(double seconds);

}  // namespace print
