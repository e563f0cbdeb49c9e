// YesNoBox: a yes-or-no question in a small modal box: a bold heading, a thin separator, the
// question's lines and the buttons Yes and No, one of which has the focus at the start.
//
// Also registered by name ("YesNoBox", five arguments) through registerUiRoutines().
//
// Thread safety: runs on the calling thread and blocks it until the box closes.
#pragma once

#include "runtime/value.h"

namespace ui {

inline constexpr double kYesNoDefaultWidth = 60;

// True for Yes; false for No or for a box closed otherwise.
//   cHeader   the heading above the question (a text: anything else is the caller's error)
//   cTitle    the window title (a text; anything else gives no title)
//   aMessage  the question, one text per line, or a single text for one line
//   nWidth    width of heading, separator and lines in dialog columns; 60 when not a number
//   nChoice   1: Yes has the focus at the start; any other number: No; 1 when not a number
bool YesNoBox(const rt::Value& cHeader, const rt::Value& cTitle, const rt::Value& aMessage,
              const rt::Value& nWidth = {}, const rt::Value& nChoice = {});

}  // namespace ui
