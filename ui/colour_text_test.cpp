/*
 * Checks colourListOf on a session variable: the text "1,15" becomes the two-number list 1, 15,
 * and a variable declared without a value gives an empty list. Each test clears the session before
 * and after, so no variable carries over into another test.
 */
#include "colour_text.h"

#include <gtest/gtest.h>

#include "runtime/variables.h"

namespace ui {
namespace {

TEST(ColourText, TheVariablesTextBecomesTheColourList) {
  rt::sessionClearForTest();
  rt::sessionDeclare("QQFOUR", rt::Value("1,15"));
  const rt::Value v = colourListOf("QQFOUR");
  ASSERT_TRUE(v.isArray());
  ASSERT_EQ(v.arr().size(), 2u);
  EXPECT_EQ(v.arr()[0].number(), 1);
  EXPECT_EQ(v.arr()[1].number(), 15);
  rt::sessionClearForTest();
}

TEST(ColourText, VariableThatHoldsNoTextGivesDefaults) {
  rt::sessionClearForTest();
  rt::sessionDeclare("QQFOUR");  // logical false
  EXPECT_TRUE(colourListOf("QQFOUR").arr().empty());
  rt::sessionClearForTest();
}

}  // namespace
}  // namespace ui
