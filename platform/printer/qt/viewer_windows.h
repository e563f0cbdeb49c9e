// The small windows of the print layer: the PDF viewer and the progress window of a running job.
//
// PDF viewer ("pdfViewer"): the document in a QPdfView, page after page, fitted to the width,
// with OK ("ok") and Cancel ("cancel") or a single Close ("close") button. It shows a copy of
// the file's bytes, so the file may be deleted while it is open.
//
// Progress window ("printProgress"): the job's message ("Please Wait.............") with a Stop
// button ("stop") that stops the job.
//
// Thread safety: both functions may be called from any thread; the widgets live on the GUI
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "printer/print_services.h"

namespace printer::qt {

// Waits until the user closes the viewer; true for OK or Close, false for Cancel, the close box
// of an OK/Cancel viewer, or bytes that are no PDF.
bool showPdfViewer(const std::string& pdfBytes, const std::string& title, bool okCancel);

std::unique_ptr<ProgressHandle> openProgressWindow(const std::string& message,
                                                   const std::string& title,
                                                   std::function<void()> onStop);

}  // namespace printer::qt
