// Loadpdf: the PDF driver installation prompt of the output chooser. It explains what the PDF
// printer driver and the PDF reader are needed for, offers to run the driver's installer, and
// refreshes the dialog that called it.
//
// The dialog: the window colours of the site's colour set 4 (the colour text in QQFOUR, see
// colour_text.h), no title, OK and Cancel, the explanation at column 1 of rows 1 to 10 and the
// check box "Install Win2PDF" (bound to the private `installok`, false at the start) at row 12.
// Confirmed with the box ticked, the installer kInstallerPath runs with the parameter text "/c"
// and the hidden-window flag, and the routine waits for it to end; its result is not examined,
// and a missing installer shows nothing. On every way out the variable `pdfinstall` becomes
// false (the caller's, when it has one; else a private of the caller's innermost frame) and the
// caller's control list is refreshed. The dialog's result is left in the private `Okx`.
//
// A missing QQFOUR is the runtime's "Variable does not exist" error.
//
// Thread safety: runs on the calling thread, which waits for the dialog and for the installer.
#pragma once

#include <string_view>
#include <vector>

#include "gui/control.h"

namespace ui {

inline constexpr std::string_view kInstallerPath = "\\express\\win2pdf\\w2pdf_setup.exe";
inline constexpr std::string_view kInstallerParameters = "/c";

// The explanation's rows (1-based row, text), in order.
struct LoadpdfLine {
  int row;
  std::string_view text;
};
const std::vector<LoadpdfLine>& loadpdfText();

void Loadpdf(gui::GetList& callerList);

}  // namespace ui
