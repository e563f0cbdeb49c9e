/*
 * Shows the PDF driver prompt: one text control per explanation row, then the check box, read with
 * OK and Cancel in the colours held in QQFOUR. When it is confirmed with the box ticked, the
 * installer runs and the routine waits for it. pdfinstall is set only after the block holding the
 * private frame has ended, and the caller's list is refreshed last.
 */
#include "loadpdf.h"

#include <string>

#include "colour_text.h"
#include "gui/dialog_run.h"
#include "run_program.h"
#include "runtime/variables.h"

namespace ui {

// Rows 3 and 8 are absent, so those rows of the dialog stay blank. Rows are 1-based and shown in
// this order.
const std::vector<LoadpdfLine>& loadpdfText() {
  static const std::vector<LoadpdfLine> lines = {
      {1, "Win2PDF is a printer driver that will create Acrobat PDF files when printing "},
      {2, "and invoke the Acrobat Reader as the print previewer."},
      {4, "The W2PDS184.EXE file is an install program which will install the demo"},
      {5, "version on your computer.  This works only on Windows NT, 2000 and XP"},
      {6, "operating systems.  Go to https://pdf-driver.example.com for more information on"},
      {7, "purchasing an inexpensive license."},
      {9,
       "Go to https://pdf-reader.example.com to download the latest version of Acrobat "
       "reader."},
      {10, "The DCPRINT system requires version 5.0 or later.  Acrobat reader is FREE."},
  };
  return lines;
}

void Loadpdf(gui::GetList& callerList) {
  {
    rt::PrivateFrame frame;
    frame.declare("installok", rt::Value(false));
    frame.declare("Okx", rt::Value(false));

    gui::GetList list;
    for (const LoadpdfLine& line : loadpdfText()) {
      // Each row becomes a text control at column 1. The integer row is converted to the double
      // that a control position takes.
      list.addText({static_cast<double>(line.row), 1}, std::string(line.text));
    }
    list.addCheckBox({12, 1}, gui::getAnchorCB("installok"), "Install Win2PDF").withId("installok");

    gui::ReadGuiOptions options;
    options.buttons = gui::kButtonsOkCancel;
    options.colours = colourListOf("QQFOUR");
    // The result of readGui is kept in Okx. The installer runs only when that result is true and
    // installok was ticked.
    rt::varSet("Okx", rt::Value(gui::readGui(list, options)));
    list.clear();

    if (rt::var("Okx").isTrue() && rt::var("installok").isTrue()) {
      // Whatever the installer does, or whether it is there at all, is not this routine's to
      // report: the user sees the installer itself, or nothing.
      (void)runAndWait(kInstallerPath, kInstallerParameters, /*hidden=*/true);
    }
  }
  rt::varSet("pdfinstall", rt::Value(false));
  // Refreshes the caller's controls, so they show values that changed while this routine ran.
  gui::getRefresh(callerList);
}

}  // namespace ui
