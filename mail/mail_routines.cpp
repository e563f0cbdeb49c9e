#include "mail_routines.h"

#include <mutex>
#include <string>

#include "email_setup.h"
#include "gui/messages.h"
#include "runtime/routines.h"
#include "see_wrappers.h"
#include "send_mail.h"
#include "ui/ui_routines.h"

namespace mail {

void registerMailRoutines() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerSeeWrappers();
    gui::registerRoutines();
    // The dialog and text helpers belong to the same module of the suite as the mail routines,
    // so a program that registers the one has the others by name too.
    ui::registerUiRoutines();
    rt::registerRoutine("SendMail", [](rt::Args& a) {
      const auto text = [&a](size_t i) {
        const rt::Value v = rt::arg(a, i);
        return v.isText() ? v.text() : std::string();
      };
      std::string errorText = text(7);
      const bool sent = SendMail(text(0), text(1), text(2), text(3), text(4),
                                 attachmentText(rt::arg(a, 5)), text(6), errorText, text(8));
      if (a.size() < 8) a.resize(8);
      a[7] = rt::Value(errorText);
      return rt::Value(sent);
    });
    rt::registerRoutine("EmailSetup", [](rt::Args&) {
      EmailSetup();
      return rt::Value();
    });
  });
}

}  // namespace mail
