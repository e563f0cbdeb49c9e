// Closing a print job and carrying out what it was for: DC_PrinterOxx finishes the preview
// window's pages, ends the job and then opens the produced PDF in the PDF viewer or exports the
// collected cells to a spreadsheet and opens it. DC_PrinterOzz is the reduced variant without
// the export and without the PDF driver's clean-up.
//
// The PDF viewer, the spreadsheet export and the opening of a file are the print layer's
// (printer/printer.h).
//
// The threaded PDF preview (element 1 of the PDF-preview options equal to 1) runs the viewer on
// a thread of its own and does not wait for it; those threads are joined by
// joinViewerThreads(), which the program calls before it ends.
//
// Thread safety: called on the thread that owns the printer object.
#pragma once

#include "printer/printer.h"
#include "runtime/value.h"

namespace print {

// DC_PrinterOxx(oPrinter, nPage, lOkCancel). `oPrinter` null: the calling thread's current
// printer object. `nPage` (a number) is the page the preview is left on. `lOkCancel` goes to the
// PDF viewer. False only when a PDF preview shown on this thread answers false.
bool DC_PrinterOxx(const printer::PrinterRef& oPrinter, const rt::Value& nPage = {},
                   bool lOkCancel = false);
// The same without the spreadsheet export and the PDF driver's clean-up; every printer object
// gets the preview handling and is ended.
bool DC_PrinterOzz(const printer::PrinterRef& oPrinter, const rt::Value& nPage = {},
                   bool lOkCancel = false);

// Waits for the viewer threads of threaded PDF previews.
void joinViewerThreads();

}  // namespace print
