// The error alert of the table-access, audit and settings routines: the library's alert under
// the title "Error Warning", marked with colour code 14, text and buttons in "9.Arial Bold".
//
// The text breaks lines at ";". Without captions the box has one acknowledging button.
//
// Thread safety: any thread (the alert is a request to the GUI thread from a report thread).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tables {

inline constexpr std::string_view kErrorAlertTitle = "Error Warning";
inline constexpr int kErrorAlertColour = 14;

// Shows the alert and returns the 1-based number of the button pressed (closing the box answers
// with the last button).
int errorAlert(std::string_view text, const std::vector<std::string>& buttons = {});

}  // namespace tables
