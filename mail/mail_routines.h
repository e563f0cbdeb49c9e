// The mail module's routines that the suite's other programs call by name: "SendMail" (nine
// arguments; the eighth, cErrorText, is assigned through the argument list, as an argument
// passed by reference), "EmailSetup" and the 62 Xsee wrappers (see_wrappers.h). Upemail is
// private to the output chooser and is called directly (upemail.h). The dialog and text helpers
// of the same module (ui/ui_routines.h: YesNoBox, MemoTrim) are registered with them.
//
// Thread safety: registration is idempotent and may be called from any thread.
#pragma once

namespace mail {

void registerMailRoutines();

}  // namespace mail
