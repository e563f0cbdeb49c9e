// The output chooser: the modal dialog "Printer Options" in which the user picks where a
// report's output goes (mode, file format, output file, e-mail addresses and note) before it
// prints.
//
// Print_Choice prepares the print options record (print_options.h) from the report's arguments,
// binds the dialog's controls directly to the record's slots and runs the dialog. The record is
// not copied: whatever the controls wrote stays after a cancel; only the report title (slot 17)
// waits for a confirmation.
//
// The "Send by Email" choice is enabled only while the private `noemail` of the call is false.
// Print_Choice sets it to true before it builds the dialog; only the e-mail settings editor,
// run from inside the open chooser, clears it.
//
// Thread safety: runs on the calling thread (a report thread); the dialog's callables run there
// too. Two choosers at once share the one record (print_options.h).
#pragma once

#include "runtime/value.h"

namespace gui {
class GetList;
}

namespace print {

// Print_Choice(cTitle, nCopies, cEmail, lLoop).
//   cTitle   report title, stored in slot 17 when the dialog is confirmed
//   nCopies  copy count; 2 and 3 select page layout 2 and 3 with one copy
//   cEmail   initial recipients (100 blanks when not a text)
//   lLoop    true: the buttons "Print and Exit", "Print and Loop", "Cancel" instead of OK and
//            Cancel (defaulted to false)
// Result without loop mode: true when confirmed, false when cancelled or closed. In loop mode
// the number of the button: 1 "Print and Exit", 2 "Print and Loop", 0 "Cancel" or the dialog
// closed any other way.
rt::Value Print_Choice(const rt::Value& cTitle, const rt::Value& nCopies,
                       const rt::Value& cEmail = {}, const rt::Value& lLoop = {});

// The controls of the chooser, in creation order, added to `list`; `nExit` receives the loop
// buttons' codes and must outlive the dialog run.
void buildPrintChoice(gui::GetList& list, bool loop, int& nExit);

}  // namespace print
