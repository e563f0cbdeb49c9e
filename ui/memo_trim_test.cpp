/*
 * Runs MemoTrim over a table of memos and options, each case named for the rule it shows. It also
 * checks that the routine can be called by name, in capitals or as written, with the memo alone or
 * with all five arguments.
 */
#include "memo_trim.h"

#include <gtest/gtest.h>
#include <string>

#include "runtime/routines.h"
#include "ui_routines.h"

namespace ui {
namespace {

using rt::Value;

// 104 characters: fifteen words of six letters; the twelfth word spans columns 78 to 83.
std::string words() {
  // Word k begins at column 7k-6, so word eleven ends at column 76 and the blank after it is
  // column 77.
  std::string s;
  for (int i = 0; i < 15; ++i)
    s += (i == 0 ? "" : " ") + std::string(6, static_cast<char>('a' + i));
  return s;
}
const std::string kWords = words();
const std::string kLong = std::string(85, 'x');  // one word wider than a line

struct TrimCase {
  const char* name;
  std::string memo;
  Value quote, endOfLine, blankLine, trim;
  std::string expected;
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

// In the long-line case the last blank that fits is column 77, so the first line is the 76
// characters of words one to eleven and the second starts with word twelve. 85 x's give 79 and
// then 6. In the tab case, a, tab to column 4, b, then two tabs reaching column 12 give a, 3
// blanks, b, 7 blanks, c.
const TrimCase kCases[] = {
    {"Empty", "", {}, {}, {}, {}, ""},
    {"OnlyBlankLines", "   \r\n\r\n  \t \r\n", {}, {}, {}, {}, ""},
    {"OneLine", "Hello", {}, {}, {}, {}, "Hello\r\n"},
    {"TrailingBlanksGo", "Hello   ", {}, {}, {}, {}, "Hello\r\n"},
    {"EmptyLinesAfterTheLastWordAreDropped", "last\r\n\r\n\r\n\r\n", {}, {}, {}, {}, "last\r\n"},
    {"EmptyLineBetweenParagraphsStays", "one\r\n\r\ntwo", {}, {}, {}, {}, "one\r\n\r\ntwo\r\n"},
    {"BlankLineMarker", "one\r\n   \r\ntwo", {}, {}, Value("."), {}, "one\r\n.\r\ntwo\r\n"},
    {"LeadingBlanksStayWithoutTrim", "  indented", {}, {}, {}, Value(false), "  indented\r\n"},
    {"LeadingBlanksGoWithTrim", "  indented  ", {}, {}, {}, Value(true), "indented\r\n"},
    {"TrimOnlyWhenLogical", "  indented", {}, {}, {}, Value("Y"), "  indented\r\n"},
    {"QuoteOnEveryLineBlankOnesToo",
     "one\r\n\r\ntwo",
     Value("> "),
     Value(" <"),
     {},
     {},
     "> one <\r\n>  <\r\n> two <\r\n"},
    {"NonTextOptionsTakeTheirDefaults", "one", Value(5), Value(true), Value(1.5), {}, "one\r\n"},
    {"NonTextMemoIsEmpty", "", {}, {}, {}, {}, ""},
    {"LongLineWrapsAfterTheLastBlankThatFits",
     kWords,
     {},
     {},
     {},
     {},
     kWords.substr(0, 76) + "\r\n" + kWords.substr(77) + "\r\n"},
    {"WordWiderThanTheLineIsCut",
     kLong,
     {},
     {},
     {},
     {},
     std::string(79, 'x') + "\r\n" + std::string(6, 'x') + "\r\n"},
    {"BlankInColumn80EndsTheLine",
     std::string(79, 'y') + " next",
     {},
     {},
     {},
     {},
     std::string(79, 'y') + "\r\nnext\r\n"},
    {"TabAdvancesToTheNextMultipleOfFour", "a\tb\t\tc", {}, {}, {}, {}, "a   b       c\r\n"},
    {"LoneLineFeedIsNoLineEnd", "a\nb", {}, {}, {}, {}, "a\nb\r\n"},
};

class MemoTrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(MemoTrimTest, FormatsTheMemo) {
  const TrimCase& c = GetParam();
  // A case holds its memo as a std::string, so the non-text case puts the number 12 in its place
  // here.
  const Value memo = std::string(c.name) == "NonTextMemoIsEmpty" ? Value(12) : Value(c.memo);
  EXPECT_EQ(MemoTrim(memo, c.quote, c.endOfLine, c.blankLine, c.trim), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoTrimTest, testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(MemoTrimByName, TakesTheMemoAloneOrWithOptions) {
  registerUiRoutines();
  // "a\r\n\r\n" gives the lines "a", "" and "", and both empty ones are dropped from the end.
  EXPECT_EQ(rt::callWith("MEMOTRIM", "a\r\n\r\n").text(), "a\r\n");
  // A logical true trims the leading blanks, and the empty end marker and blank-line texts add
  // nothing.
  EXPECT_EQ(rt::callWith("MemoTrim", "  a", "> ", "", "", true).text(), "> a\r\n");
}

}  // namespace
}  // namespace ui
