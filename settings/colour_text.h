// Colour texts: the window colours of the site's colour sets (table COLORSET), as texts that a
// dialog evaluates into its colour list.
//
// A colour text is a list literal, "{1,15}", or just its inside, "1,15": {foreground,
// background}. Each element is a colour code of the dialog library's palette (platform/gui
// colors.h), which the Qt backend shows as these colours:
//
//   0 white    #FFFFFF    4 pink    #FF00FF    8 dark gray   #808080   12 dark green #008000
//   1 black    #000000    5 green   #00FF00    9 dark blue   #000080   13 dark cyan  #008080
//   2 blue     #0000FF    6 cyan    #00FFFF   10 dark red    #800000   14 brown      #808000
//   3 red      #FF0000    7 yellow  #FFFF00   11 dark pink   #800080   15 pale gray  #CCCCCC
//
// An element may also be NIL or left out ("{,15}"): the toolkit's own colour for that part; a
// code outside 0..15 means the same. Elements may be nested lists or quoted texts, which the
// dialogs ignore. Any other text is a syntax error, as evaluating a broken list would be.
//
// Thread safety: pure.
#pragma once

#include <string_view>

#include "runtime/value.h"

namespace settings {

// The list a colour text stands for. Raises the runtime's syntax error naming the text when it
// is not a list of numbers, NIL, texts and lists.
rt::Value colourList(std::string_view text);

}  // namespace settings
