// The preview window of a preview job: the kept pages, a toolbar of nine buttons (zoom in, zoom
// out, Top, Prev, Next, Bott, Print, Find, Cancel) whose pictures are drawn here, the page
// number, and the OK button with its shortcut (Alt+O unless the job sets another).
//
// OK closes the preview as done; Cancel and the close box close it as stopped. Print sends the
// kept pages to a printer chosen in the printer dialog; Find asks for a text and goes to the
// next page holding it (from the page after the one shown, round to the first).
//
// Object names, for tests and for a look at the widgets: the window "printPreview", the
// buttons "zoomIn", "zoomOut", "top", "prev", "next", "bott", "print", "find", "cancel", "ok",
// the page number "pageNumber", the page "pageView", the find box "findDialog".
//
// Thread safety: the session's members may be called from the job's thread; the widget lives
// on the GUI thread.
#pragma once

#include <memory>

#include "printer/print_services.h"

namespace printer::qt {

std::unique_ptr<PreviewSession> makePreviewSession(const JobSettings& settings);

}  // namespace printer::qt
