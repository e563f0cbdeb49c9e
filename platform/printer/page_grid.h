// PageGrid: where a job's text cells lie on a page, and where a text item starts.
//
// The grid divides the printable area into rows x columns cells of equal size. A drawn item is
// placed by its measured width: a left item starts at the left edge of its column, a
// right-aligned item ends at the right edge of its column, a centred item is centred on the
// middle of its column. In the text file the same rules work in whole characters: a left item
// starts at its column, a right-aligned item ends at its column (its last character there), a
// centred item starts at column - length / 2 (integer division).
//
// The graphics rule: the suite draws rules and boxes with the block and line graphics of the DOS
// code page (codes 176 to 223). An item made only of such codes is drawn with their Unicode
// forms; any other item is taken in the table code page.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <string>
#include <string_view>

#include "printer/printer.h"

namespace printer {

struct PageGrid {
  double left = 0;  // printable area, in the device's units
  double top = 0;
  double width = 0;
  double height = 0;
  int rows = 1;
  int columns = 1;

  // REQUIRES: rows >= 1, columns >= 1 (the constructor function makes sure).
  double cellWidth() const { return width / columns; }
  double cellHeight() const { return height / rows; }
  // The top edge of `row`.
  double rowTop(int row) const { return top + row * cellHeight(); }
  // Where an item of the measured width `textWidth` starts.
  double itemLeft(int column, double textWidth, Align align) const;
};

// A grid over the area, with rows and columns below 1 taken as 1.
PageGrid makeGrid(double left, double top, double width, double height, int rows, int columns);

// The first character position of a text item in the text file (may be negative: the caller
// drops what lies left of column 0).
int textStartColumn(int column, int length, Align align);

// True when every byte of `text` is a DOS block or line graphic (176..223) and there is one.
bool isGraphicsOnly(std::string_view text);
// A rule: DOS graphics only, or two or more of one of the rule characters "-", "=", "_". Drawn
// output puts a rule one grid cell per character, each stretched to its cell, so that it spans
// as many columns as it has characters whatever the font's glyph widths ("a row of 80 '-' from
// column 0, one character per column").
bool isCellRule(std::string_view text);
// The UTF-8 text to draw for an item (the graphics rule above, else the table code page).
std::string drawnText(std::string_view text);

}  // namespace printer
