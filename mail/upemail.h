// Upemail: the editor of the EMAILINI settings record (server, sender address, login user and
// password), run from inside the output chooser.
//
// It opens EMAILINI in a free work area (default sharing mode; emailini.CDX added when it
// exists), shows the record's four fields (blank, 50, 50, 20 and 20 characters, when the table
// has no record) in a dialog without title with OK and Cancel, in the window colours of the
// site's colour set 4 (QQFOUR), and:
//   OK      appends the first record when the table has none (the append leaves it locked) or
//           locks the first record with KOVRCLCK, writes the four fields and the support
//           address kSupportAddress into emailrec, and releases it with KOVUNLCK; then clears
//           the chooser's flags `noemail` and `setemail`.
//   Cancel  writes nothing and clears `setemail` only.
// Either way the caller's control list is refreshed, the EMAILINI area is closed and the work
// area selected on entry is selected again. The dialog runs without any lock held.
//
// When the user gives up waiting for the record lock (KOVRCLCK answers false), nothing is
// written and the flags are treated as after Cancel: the settings were not saved, so the
// chooser's e-mail choice must not open on their strength.
//
// Errors of the table engine go to the handler in force as the runtime's error.
//
// Thread safety: runs on the calling thread, with its work areas and private variables.
#pragma once

#include <string_view>

#include "gui/control.h"

namespace mail {

// The support mailbox written into emailrec on every save.
inline constexpr std::string_view kSupportAddress = "mailsupport@example.com";

// `getlist2` is the control list of the calling dialog (the output chooser), refreshed before
// the routine returns.
void Upemail(gui::GetList& getlist2);

}  // namespace mail
