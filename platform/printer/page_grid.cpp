/*
 * Maps a job's grid of rows and columns onto device coordinates and onto character columns of the
 * text file, and turns item text into the UTF-8 to draw. PageGrid does the drawn geometry and
 * textStartColumn the character geometry, and both use the same three alignments. drawnText runs
 * an item through the DOS graphics table only when isGraphicsOnly accepts every byte. Otherwise
 * the item goes through the table code page converter. isCellRule builds on isGraphicsOnly.
 */
#include "printer/page_grid.h"

#include <algorithm>

#include "gui/text_codec.h"

namespace printer {

namespace {

// Unicode forms of the DOS code page's block and line graphics, codes 176 to 223.
constexpr char32_t kDosGraphics[48] = {
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
};
// The table covers 223 - 176 + 1 = 48 codes, which is the size of kDosGraphics.
constexpr unsigned char kFirstGraphic = 176;
constexpr unsigned char kLastGraphic = 223;

// This is the three-byte UTF-8 form, which fits only code points from U+0800 to U+FFFF. For
// example, U+2500 gives 0xE2, 0x94, 0x80.
void appendUtf8(std::string& out, char32_t c) {
  // Every graphic lies in U+2500..U+25FF: three bytes.
  out.push_back(static_cast<char>(0xE0 | (c >> 12)));
  out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

}  // namespace

// A right or centred item wider than its cell reaches into the columns on its left. With cells of
// 10 starting at 60 for column 5, a right item of width 30 starts at 60 + 10 - 30 = 40.
double PageGrid::itemLeft(int column, double textWidth, Align align) const {
  const double cell = cellWidth();
  const double cellLeft = left + column * cell;
  switch (align) {
    case Align::kLeft:
      return cellLeft;
    case Align::kRight:
      return cellLeft + cell - textWidth;
    case Align::kCenter:
      return cellLeft + cell / 2 - textWidth / 2;
  }
  return cellLeft;
}

// Width and height are also raised to at least 1, so a zero-sized area still gives cells of
// positive size.
PageGrid makeGrid(double left, double top, double width, double height, int rows, int columns) {
  PageGrid g;
  g.left = left;
  g.top = top;
  g.width = std::max(width, 1.0);
  g.height = std::max(height, 1.0);
  g.rows = std::max(rows, 1);
  g.columns = std::max(columns, 1);
  return g;
}

// Right and centre alignment count back from `column`. Right with column 1 and length 4 gives 1 -
// 4 + 1 = -2. Centre with column 4 gives 2 for length 4 and 3 for length 3.
int textStartColumn(int column, int length, Align align) {
  switch (align) {
    case Align::kLeft:
      return column;
    case Align::kRight:
      return column - length + 1;
    case Align::kCenter:
      return column - length / 2;
  }
  return column;
}

bool isGraphicsOnly(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= kFirstGraphic && c <= kLastGraphic;
  });
}

// The run check fails at the first different character. In "-=-" it finds '=', and in "55-1200"
// the first character is no rule character.
bool isCellRule(std::string_view text) {
  if (isGraphicsOnly(text)) return true;
  if (text.size() < 2 || (text[0] != '-' && text[0] != '=' && text[0] != '_')) return false;
  return text.find_first_not_of(text[0]) == std::string_view::npos;
}

// The table index lies in 0..47 because isGraphicsOnly has just checked that every byte is between
// 176 and 223.
std::string drawnText(std::string_view text) {
  if (!isGraphicsOnly(text)) return gui::toUtf8(text);
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text)
    appendUtf8(out, kDosGraphics[static_cast<unsigned char>(ch) - kFirstGraphic]);
  return out;
}

}  // namespace printer
