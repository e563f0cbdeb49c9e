/*
 * Registers YesNoBox and MemoTrim by name with the runtime. call_once makes repeated or concurrent
 * calls do nothing more.
 */
#include "ui_routines.h"

#include <mutex>

#include "memo_trim.h"
#include "runtime/routines.h"
#include "yes_no_box.h"

namespace ui {

void registerUiRoutines() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Each wrapper passes arguments 0 to 4 in order and wraps the result in a Value.
    rt::registerRoutine("YesNoBox", [](rt::Args& a) {
      return rt::Value(
          YesNoBox(rt::arg(a, 0), rt::arg(a, 1), rt::arg(a, 2), rt::arg(a, 3), rt::arg(a, 4)));
    });
    rt::registerRoutine("MemoTrim", [](rt::Args& a) {
      return rt::Value(
          MemoTrim(rt::arg(a, 0), rt::arg(a, 1), rt::arg(a, 2), rt::arg(a, 3), rt::arg(a, 4)));
    });
  });
}

}  // namespace ui
