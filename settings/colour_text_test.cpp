/*
 * Tests colourList in three ways. A list literal and its bare inside must evaluate to the same
 * list. The result must become gui::colourPair's foreground and background. A broken text must
 * raise the runtime's syntax error with the text in its description.
 */
#include "colour_text.h"

#include <gtest/gtest.h>

#include "gui/colors.h"
#include "runtime/error.h"

namespace settings {
namespace {

// One input text and the debugString its list must show.
struct Case {
  const char* text;
  const char* shown;  // the list's debug text
};

TEST(ColourText, ListLiteralsAndTheirInsidesGiveTheSameList) {
  constexpr Case kCases[] = {
      {"{1,15}", "{1, 15}"},
      {"1,15", "{1, 15}"},
      {" { 0 , 9 } ", "{0, 9}"},
      {"{}", "{}"},
      {"", "{}"},
      {"{,15}", "{NIL, 15}"},
      {"{nil, 7}", "{NIL, 7}"},
      {"{-1,+2.5}", "{-1, 2.5}"},
      {"{{255,0,0},'x'}", "{{255, 0, 0}, x}"},
  };
  for (const Case& c : kCases) {
    // Comparing debug texts shows how elements come out: "+2.5" shows as 2.5, a left-out element
    // or nil as NIL, and a quoted 'x' as x.
    EXPECT_EQ(colourList(c.text).debugString(), c.shown) << c.text;
  }
}

TEST(ColourText, TheListBecomesTheDialogsForegroundAndBackground) {
  const gui::ColourPair p = gui::colourPair(colourList("{1,15}"));
  EXPECT_EQ(p.foreground, 1);
  EXPECT_EQ(p.background, 15);
  // The empty first element gives no foreground, and 16, one past the palette's 0..15, gives no
  // background.
  const gui::ColourPair d = gui::colourPair(colourList("{,16}"));
  EXPECT_FALSE(d.foreground.has_value());  // left out
  EXPECT_FALSE(d.background.has_value());  // outside the palette
}

TEST(ColourText, ABrokenTextIsASyntaxErrorNamingIt) {
  for (const char* bad : {"{1,15", "{1 15}", "RED,BLUE", "{1,15}}", "{'open}",
                          "{{{{{{{{{{{{{{{{{{{{1}}}}}}}}}}}}}}}}}}}}"}) {
    rt::Error got;
    // The handler records the error before the exception leaves colourList, so genCode and
    // description can be checked after EXPECT_THROW.
    rt::ScopedErrorHandler h([&](const rt::Error& e) { got = e; });
    EXPECT_THROW(colourList(bad), rt::ErrorException) << bad;
    EXPECT_EQ(got.genCode, rt::kErrSyntax) << bad;
    EXPECT_NE(got.description.find(bad), std::string::npos) << got.description;
  }
}

}  // namespace
}  // namespace settings
