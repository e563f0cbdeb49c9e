// The colour text a dialog of this module takes its window colours from: the session-wide or
// private variable named (QQFOUR, QQTWO) holds the inside of a list literal, evaluated by the
// site settings' colour texts (settings/colour_text.h) into {foreground, background}.
//
// Thread safety: reads the calling thread's variables; otherwise pure.
#pragma once

#include <string_view>

#include "runtime/value.h"

namespace ui {

// The colour list of the text held by the variable `name`. A variable that does not exist
// raises the runtime's "Variable does not exist" error; one that holds no text (declared and
// never set by the colour settings) gives the toolkit's default colours (an empty list).
rt::Value colourListOf(std::string_view name);

}  // namespace ui
