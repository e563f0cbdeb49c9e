/*
 * Asks for a password and checks it against the password field of the table open under the alias
 * security. Specpass keeps the stored password and a 20-space entry buffer as private variables,
 * shows one masked entry with OK and Cancel, and rejects each wrong entry with an alert. Only a
 * confirmed dialog sets pwok to true.
 */
#include "password_prompt.h"

#include <string>

#include "gui/control.h"
#include "gui/dialog_run.h"
#include "runtime/routines.h"
#include "runtime/variables.h"
#include "settings/colour_text.h"
#include "tables/error_alert.h"
#include "tables/field_access.h"

namespace audit {

namespace {

using rt::Value;

constexpr size_t kEntryWidth = 20;

std::string_view trim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

}  // namespace

// Both sides are trimmed of spaces, so "  abc " typed matches a stored "abc   ".
bool passwordAccepted(std::string_view typed, std::string_view stored) {
  const std::string_view want = trim(stored);
  // A blank stored password protects nothing.
  return want.empty() || trim(typed) == want;
}

bool Specpass(Value& pwok) {
  rt::PrivateFrame frame;
  frame.declare("pWord", tables::aliasField("security", "password"));
  frame.declare("VDSECCD", Value(std::string(kEntryWidth, ' ')));

  gui::GetList getList;
  getList.addText({2, 1}, "Password ");
  getList.addGet(gui::Position::after(), gui::getAnchorCB("VDSECCD"))
      .withId("VDSECCD")
      .asPassword()
      .validWhen(Value::callable([](rt::Args& a) {
        const Value typed = rt::arg(a, 0);
        const Value stored = rt::var("pWord");
        if (passwordAccepted(typed.isText() ? typed.text() : std::string(),
                             stored.isText() ? stored.text() : std::string())) {
          return Value(true);
        }
        tables::errorAlert("Not a Valid Password");
        return Value(false);
      }));

  gui::ReadGuiOptions options;
  options.buttons = gui::kButtonsOkCancel;
  options.colours = settings::colourList(rt::var("QQTWO").text());
  const bool confirmed = gui::readGui(getList, options);
  getList.clear();
  if (!confirmed) return false;
  pwok = Value(true);
  return true;
}

void registerPasswordRoutines() {
  rt::registerRoutine("Specpass", [](rt::Args& a) {
    // A call with no argument gets one empty slot, so Specpass has something to write pwok into.
    if (a.empty()) a.emplace_back();
    return Value(Specpass(a[0]));
  });
}

}  // namespace audit
