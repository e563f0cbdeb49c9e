// MemoTrim: free text typed by a user (a memo) made into a tidy block of lines for a message
// body.
//
// The text is cut into display lines 79 columns wide: a line ends at each CR LF pair (a lone CR
// or LF is an ordinary character); a tab advances to the next multiple of 4 columns and shows as
// blanks; a longer line wraps after the last blank that fits (a blank that would be the 80th
// column ends the line and is dropped), and a word longer than 79 columns is cut at the width.
// Blank lines after the last line with text are dropped; each remaining line loses its trailing
// blanks (and, when lTrim is true, its leading ones), a line left blank becomes cBlankLine, and
// every line is written as cQuote + line + cEndofLine + CR LF. A memo of blank lines only, or
// none, gives "". Blanks are spaces.
//
// Also registered by name ("MemoTrim", one to five arguments) through registerUiRoutines().
//
// Thread safety: pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace ui {

inline constexpr int kMemoLineWidth = 79;
inline constexpr int kMemoTabWidth = 4;

// A text parameter that is not a text takes "" (cMemo too); lTrim is false unless it is a
// logical true.
std::string MemoTrim(const rt::Value& cMemo, const rt::Value& cQuote = {},
                     const rt::Value& cEndofLine = {}, const rt::Value& cBlankLine = {},
                     const rt::Value& lTrim = {});

// The display lines of a text, as above, before anything is trimmed or dropped.
std::vector<std::string> memoLines(std::string_view text, int width = kMemoLineWidth,
                                   int tabWidth = kMemoTabWidth);

}  // namespace ui
