// The dialog and text helpers the suite's other programs call by name: "YesNoBox" (five
// arguments) and "MemoTrim" (one to five). Loadpdf is private to the output chooser and is
// called directly (loadpdf.h).
//
// Thread safety: registration is idempotent and may be called from any thread.
#pragma once

namespace ui {

void registerUiRoutines();

}  // namespace ui
