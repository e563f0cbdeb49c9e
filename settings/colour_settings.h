// QCOLOR: the site settings a program of the suite starts with. It declares the session-wide
// settings variables, makes the data directory the default directory and search path, sets the
// thread's table behaviour (deleted records hidden, no soft seek, four-digit years), and reads
// from the control tables of the data directory:
//
//   opcontrl   the width of its second field            -> qqprolen
//   PARTSLOC   the default parts location ("Y")         -> plocation (three blanks: none)
//   SETCOLOR   the user's colour row (sought, not used: the colours come from COLORSET)
//   COLORSET   the window colour texts of its first record
//                WINDOW1..4 -> QQONE..QQFOUR, HILITE -> QQHLITE, WINDOWMAIN -> qqcolormain,
//                BARFORE/BARBACK -> QQBARF/QQBARB (only when both are set), menucolor ->
//                qqcolorset; each text "{" + field + "}" (colour_text.h says what it means)
//   COMPANY    the default company: the last record marked "Y" in cmdefault, else the first
//              record's                                  -> QCOMP
//   glcntrl    whether the general ledger is set up      -> qpost "Y" / "N"
//   MSTRCTRL   the module switches (master_flags.h)
//
// and then sets the look of the dialogs: the pop-up key F2, alert colours {7, 3}, the push-button
// style when the session's `cconfig` is not empty (kButtonStyle), the list presentation `aPres`
// and the nine print preview toolbar buttons `abuttons`.
//
// It leaves no table open and work area 1 selected. A missing control table or field is a
// runtime error for the handler in force; a missing SETCOLOR.CDX tag USERNAME stops the work
// through SetTagOrder. Index files other than SETCOLOR.CDX are added only when present.
//
// Thread safety: run it at a program's start in the thread that will use the settings: the hot
// keys and table behaviour it sets are that thread's; directory, path, pop-up key, alert colours
// and button styles are the process's; the variables are session-wide.
#pragma once

#include <span>
#include <string_view>

#include "gui/button_style.h"
#include "runtime/value.h"

namespace settings {

// The session-wide variables QCOLOR declares, in order.
std::span<const std::string_view> colourVariableNames();

// The push-button style of the site (colours as RGB triples).
gui::ButtonStyle siteButtonStyle();

// The button configuration object the style is built in (stored in the private `oConfig4`
// while QCOLOR runs): the style's properties by name, as the suite sets them.
class ButtonConfig : public rt::Object {
 public:
  std::string className() const override { return "ButtonConfig"; }
  gui::ButtonStyle style;
};

// The field information query of the table engine: code 1 the name, 2 the type letter, 3 the
// width, 4 the decimals, 5 the width the field takes in the record (the same as 3 for the field
// types of these tables); other codes give nil. Position 1-based in the selected area's table.
rt::Value fieldInfo(int position, int code);

void QCOLOR();

// Registers MSTRCHEK and QCOLOR by name, with the table routines QCOLOR calls by name
// (SetTagOrder and the dialog library's alert). Idempotent.
void registerSettingsRoutines();

}  // namespace settings
