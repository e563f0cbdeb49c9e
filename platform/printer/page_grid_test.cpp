/*
 * Checks the geometry of a print job. Parameterised cases run single items through pageLines and
 * compare the resulting text-file line. Further tests cover the row span and overwriting in
 * pageLines, the cell arithmetic of PageGrid, the graphics conversion of drawnText compared
 * against Python's cp437 codec, and which texts count as cell rules. Every page is built by hand
 * with one font and items given as row, column, text, alignment and font index.
 */
#include "printer/page_grid.h"

#include <gtest/gtest.h>

#include "printer/printer_test_util.h"
#include "printer/text_sink.h"

namespace printer {
namespace {

// One placement case: a single item on row 0 and the one line pageLines must produce for it.
struct PlaceCase {
  const char* name;
  int column;
  const char* text;
  Align align;
  const char* line;  // the page's only line
};
// googletest calls this to name a failing case by its `name` instead of dumping its bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class TextPlacement : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(TextPlacement, PutsTheItemWhereItsAlignmentSays) {
  const PlaceCase& c = GetParam();
  Page page;
  page.fonts = {"9.Arial"};
  // Font index 0 refers to the page's only font.
  page.items.push_back({0, c.column, c.text, c.align, 0});
  const auto lines = pageLines(page);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], c.line);
}

// Traces: column 5, length 2, right gives start 4, so four blanks and then "12". Column 1, length
// 4, right gives start -2, and column 0, length 4, centre gives -2. In both cases the first two
// characters fall left of column 0 and only "CD" remains.
constexpr PlaceCase kPlaceCases[] = {
    {"left", 3, "ab", Align::kLeft, "   ab"},
    {"rightEndsAtItsColumn", 5, "12", Align::kRight, "    12"},
    {"rightOneCharacter", 0, "X", Align::kRight, "X"},
    {"centredEvenLength", 4, "ABCD", Align::kCenter, "  ABCD"},
    {"centredOddLength", 4, "ABC", Align::kCenter, "   ABC"},
    {"rightPastTheLeftEdgeIsCut", 1, "ABCD", Align::kRight, "CD"},
    {"centredPastTheLeftEdgeIsCut", 0, "ABCD", Align::kCenter, "CD"},
    {"trailingBlanksRemoved", 0, "ab   ", Align::kLeft, "ab"},
    {"leadingBlanksKept", 0, "  ab", Align::kLeft, "  ab"},
};
// The generator turns each case's name into the test name, so the names must stay unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, TextPlacement, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& tc) { return std::string(tc.param.name); });

// Lines run from row 0 to the last row with visible text. The blank item on row 5 does not extend
// them, and row -1 is dropped, so four lines result.
TEST(PageLines, RowsRunFromZeroToTheLastRowHoldingText) {
  Page page;
  page.fonts = {"9.Arial"};
  page.items.push_back({3, 0, "third", Align::kLeft, 0});
  page.items.push_back({5, 0, "     ", Align::kLeft, 0});  // blank: not a row holding text
  page.items.push_back({1, 2, "first", Align::kLeft, 0});
  page.items.push_back({-1, 0, "above", Align::kLeft, 0});  // above the page: dropped
  EXPECT_EQ(pageLines(page), (std::vector<std::string>{"", "  first", "", "third"}));
  EXPECT_TRUE(pageLines(Page{}).empty());
}

// "second page" fills columns 0 to 10. "X", right-aligned at column 10, starts at 10 and replaces
// the final 'e'.
TEST(PageLines, ALaterItemOverwritesAnEarlierOne) {
  Page page;
  page.fonts = {"9.Arial"};
  page.items.push_back({0, 0, "second page", Align::kLeft, 0});
  page.items.push_back({0, 10, "X", Align::kRight, 0});
  EXPECT_EQ(pageLines(page), (std::vector<std::string>{"second pagX"}));
}

// The cells are 840 / 84 = 10 wide and 600 / 60 = 10 high. rowTop(3) is 20 + 3 * 10 = 50. Centred
// at column 40: 10 + 400 + 5 - 15 = 400.
TEST(PageGrid, PlacesItemsOnTheCellsOfThePrintableArea) {
  const PageGrid g = makeGrid(/*left=*/10, /*top=*/20, /*width=*/840, /*height=*/600, 60, 84);
  EXPECT_DOUBLE_EQ(g.cellWidth(), 10);
  EXPECT_DOUBLE_EQ(g.cellHeight(), 10);
  EXPECT_DOUBLE_EQ(g.rowTop(3), 50);
  EXPECT_DOUBLE_EQ(g.itemLeft(5, 30, Align::kLeft), 60);
  EXPECT_DOUBLE_EQ(g.itemLeft(5, 30, Align::kRight), 40);     // ends at the right edge of column 5
  EXPECT_DOUBLE_EQ(g.itemLeft(40, 30, Align::kCenter), 400);  // centred on the middle of column 40
  const PageGrid degenerate = makeGrid(0, 0, 100, 100, 0, -3);
  EXPECT_EQ(degenerate.rows, 1);
  EXPECT_EQ(degenerate.columns, 1);
}

// The test needs python3 at /usr/bin. A non-zero exit status stops it before the comparison.
TEST(Graphics, TheDosBlockAndLineCodesDrawAsTheirUnicodeForms) {
  // The reference is Python's own cp437 codec, not our table.
  int status = 0;
  const std::string expected = test::runCommand(
      "/usr/bin/python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(176,224))"
      ".decode('cp437').encode('utf-8'))\"",
      &status);
  ASSERT_EQ(status, 0);
  std::string codes;
  for (int c = 176; c < 224; ++c) codes.push_back(static_cast<char>(c));
  EXPECT_EQ(drawnText(codes), expected);
  // Three copies of code 220 give three U+2584, which shows the table is indexed per byte.
  EXPECT_EQ(drawnText(std::string(3, static_cast<char>(220))), "\u2584\u2584\u2584");
}

// One non-graphic byte sends the whole item through the table code page, so 220 becomes U+00DC
// here instead of a block.
TEST(Graphics, OtherTextKeepsTheTableCodePage) {
  // "MÜLLER" in Windows-1252: code 220 is a letter there, and stays one.
  const std::string name = "M\xDCLLER";
  EXPECT_FALSE(isGraphicsOnly(name));
  EXPECT_EQ(drawnText(name), "M\u00DCLLER");
  EXPECT_FALSE(isGraphicsOnly(""));
}

// 125 copies of code 220 pass through the graphics branch. The character runs must be at least two
// long and all the same character.
TEST(Graphics, RulesAreGraphicsOrARunOfOneRuleCharacter) {
  EXPECT_TRUE(isCellRule(std::string(80, '-')));
  EXPECT_TRUE(isCellRule("=="));
  EXPECT_TRUE(isCellRule(std::string(125, static_cast<char>(220))));
  EXPECT_FALSE(isCellRule("-"));  // a lone hyphen is text
  EXPECT_FALSE(isCellRule("-=-"));
  EXPECT_FALSE(isCellRule("55-1200"));
}

}  // namespace
}  // namespace printer
