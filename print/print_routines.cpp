/*
 * Makes the print module's routines callable by name, after the dialog library's and the print
 * layer's own registrations. Each entry reads its positional arguments through arg and returns a
 * Value, with an empty Value for the routines that return nothing.
 */
#include "print/print_routines.h"

#include "gui/messages.h"
#include "print/print_choice.h"
#include "print/print_loop.h"
#include "print/print_options.h"
#include "print/print_session.h"
#include "print/printer_close.h"
#include "printer/printer.h"
#include "runtime/routines.h"

namespace print {

using rt::arg;
using rt::Args;
using rt::Value;

void registerRoutines() {
  gui::registerRoutines();
  printer::registerRoutines();
  rt::registerRoutine("Print_Choice", [](Args& a) {
    return Print_Choice(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3));
  });
  rt::registerRoutine("PrintOn", [](Args& a) {
    // PrintOn writes the printer object back through a[1], which is indexed directly rather than
    // read through arg, so the list is grown to two entries before that slot is bound by
    // reference.
    if (a.size() < 2) a.resize(2);
    return Value(PrintOn(arg(a, 0), a[1], arg(a, 2), arg(a, 3), arg(a, 4)));
  });
  rt::registerRoutine("PrintOff", [](Args& a) {
    PrintOff(arg(a, 0), arg(a, 1));
    return Value();
  });
  rt::registerRoutine("DC_PrinterOxx", [](Args& a) {
    // The third argument reaches the close routine only as its truth value.
    return Value(DC_PrinterOxx(printer::asPrinter(arg(a, 0)), arg(a, 1), arg(a, 2).isTrue()));
  });
  rt::registerRoutine("DC_PrinterOzz", [](Args& a) {
    return Value(DC_PrinterOzz(printer::asPrinter(arg(a, 0)), arg(a, 1), arg(a, 2).isTrue()));
  });
  rt::registerRoutine("Print_Loop", [](Args& a) {
    return Value(Print_Loop(arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3)));
  });
  rt::registerRoutine("ClearPrintVars", [](Args&) {
    ClearPrintVars();
    return Value();
  });
}

}  // namespace print
