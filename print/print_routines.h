// The print output module's routines by name, for the suite's programs: Print_Choice, PrintOn
// (the printer object by reference, argument 2), PrintOff, DC_PrinterOxx, DC_PrinterOzz,
// Print_Loop and ClearPrintVars (by name it resets the fields only: the control list it would
// redisplay is no value that a call by name can carry).
//
// Thread safety: registerRoutines may be called from any thread; it is idempotent. It also
// registers the print layer's and the dialog library's routines by name.
#pragma once

namespace print {

void registerRoutines();

}  // namespace print
