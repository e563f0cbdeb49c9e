/*
 * Shows the library alert with the error title, colour code 14, and "9.Arial Bold" for text and
 * buttons.
 */
#include "error_alert.h"

#include "gui/messages.h"
#include "runtime/value.h"

namespace tables {

int errorAlert(std::string_view text, const std::vector<std::string>& buttons) {
  return gui::guiAlert(text, buttons, rt::Value(kErrorAlertColour), kErrorAlertTitle,
                       {"9.Arial Bold", "9.Arial Bold"});
}

}  // namespace tables
