// The repeated printing loop: Print_Loop shows the output chooser with the buttons "Print and
// Exit", "Print and Loop" and "Cancel" and runs the report's print job after each confirmation,
// again and again until "Print and Exit" or "Cancel"; or, as a single pass, the chooser once
// with OK and Cancel.
//
// Thread safety: runs on the calling (report) thread, as the chooser does.
#pragma once

#include "runtime/value.h"

namespace print {

// Print_Loop(cTitle, nCopies, lEmail, bEval): `lEmail` true asks for one pass (defaulted to
// false); `bEval` (a callable, called without arguments) is the print job, run once per
// confirmed pass. Returns true.
bool Print_Loop(const rt::Value& cTitle, const rt::Value& nCopies, const rt::Value& lEmail,
                const rt::Value& bEval);

}  // namespace print
