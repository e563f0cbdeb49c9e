/*
 * Tests YesNoBox with the scripted backend. Each test scripts the answer before the call, inspects
 * the dialog as it was shown and checks the returned answer. The layout and focus cases come from
 * parameter tables.
 */
#include "yes_no_box.h"

#include <gtest/gtest.h>

#include "gui/gui_test_util.h"
#include "runtime/routines.h"
#include "ui_routines.h"

namespace ui {
namespace {

using rt::Value;

class YesNoBoxTest : public gui::ScriptedTest {};

// message and width are passed to YesNoBox, while lines and shownWidth are what the shown dialog
// must hold.
struct LayoutCase {
  const char* name;
  Value message;
  Value width;
  std::vector<std::string> lines;
  double shownWidth;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// The last two cases show that only a number counts as a width: a missing width and the text "40"
// both fall back to 60.
const LayoutCase kLayouts[] = {
    {"OneTextIsOneLine", Value("Delete this vendor?"), Value(40), {"Delete this vendor?"}, 40},
    {"ListGivesALineEach",
     Value::array({Value("Vendor 1234 has open invoices."), Value("Delete it anyway?")}),
     Value(50),
     {"Vendor 1234 has open invoices.", "Delete it anyway?"},
     50},
    {"EmptyListShowsHeadingAndSeparatorOnly", Value::array(), Value(30), {}, 30},
    {"MissingWidthIsSixty", Value("Go on?"), Value(), {"Go on?"}, 60},
    {"WidthThatIsNoNumberIsSixty", Value("Go on?"), Value("40"), {"Go on?"}, 60},
};

class YesNoLayoutTest : public YesNoBoxTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(YesNoLayoutTest, HeadingSeparatorAndLines) {
  const LayoutCase& c = GetParam();
  script()
      .inspect([&c](const gui::ShownDialog& d) {
        EXPECT_EQ(d.title, "Confirm");
        EXPECT_EQ(d.buttonIds,
                  (std::vector<std::string>{"DCGUI_BUTTON_CUSTOM_1", "DCGUI_BUTTON_CUSTOM_2"}));
        // The heading and the separator come first, then one text control per message line. The
        // ASSERT ends the inspection before the indexing below could run past the controls.
        ASSERT_EQ(d.controls.size(), 2 + c.lines.size());
        const gui::ShownControl& head = d.controls[0];
        EXPECT_EQ(head.kind, "text");
        EXPECT_EQ(head.caption, "Vendor Master");
        EXPECT_EQ(head.font, "11.Arial Bold");
        EXPECT_EQ(head.row, 1);
        EXPECT_EQ(head.col, 1);
        EXPECT_EQ(head.width, c.shownWidth);
        EXPECT_EQ(head.height, 1.2);
        const gui::ShownControl& line = d.controls[1];
        EXPECT_EQ(line.kind, "line");
        EXPECT_EQ(line.row, 2);
        EXPECT_EQ(line.width, c.shownWidth);
        EXPECT_EQ(line.height, 0.1);
        for (size_t i = 0; i < c.lines.size(); ++i) {
          const gui::ShownControl& t = d.controls[2 + i];
          EXPECT_EQ(t.caption, c.lines[i]);
          // Message lines start at row 3 because rows 1 and 2 hold the heading and the separator.
          // For example, the second line of ListGivesALineEach sits at row 4.
          EXPECT_EQ(t.row, static_cast<double>(3 + i));
          EXPECT_EQ(t.col, 1);
          EXPECT_EQ(t.width, c.shownWidth);
          // Message lines carry no font, unlike the bold heading.
          EXPECT_EQ(t.font, "");
        }
      })
      .press("Yes");
  EXPECT_TRUE(YesNoBox(Value("Vendor Master"), Value("Confirm"), c.message, c.width));
}

INSTANTIATE_TEST_SUITE_P(Layouts, YesNoLayoutTest, testing::ValuesIn(kLayouts),
                         [](const auto& p) { return std::string(p.param.name); });

struct FocusCase {
  const char* name;
  Value choice;
  const char* focus;
};
void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

// Value("2") is a text, not a number, so it falls back to 1 and focuses Yes. The number 0 is not
// 1, so it focuses No.
const FocusCase kFocus[] = {
    {"OneIsYes", Value(1), "DCGUI_BUTTON_CUSTOM_1"},
    {"MissingIsYes", Value(), "DCGUI_BUTTON_CUSTOM_1"},
    {"NotANumberIsYes", Value("2"), "DCGUI_BUTTON_CUSTOM_1"},
    {"TwoIsNo", Value(2), "DCGUI_BUTTON_CUSTOM_2"},
    {"AnyOtherNumberIsNo", Value(0), "DCGUI_BUTTON_CUSTOM_2"},
};

class YesNoFocusTest : public YesNoBoxTest, public testing::WithParamInterface<FocusCase> {};

TEST_P(YesNoFocusTest, InitialFocus) {
  // GetParam can be called inside a captureless lambda because it is a static member of the
  // parameter interface.
  script()
      .inspect([](const gui::ShownDialog& d) { EXPECT_EQ(d.focus, GetParam().focus); })
      .press("No");
  EXPECT_FALSE(YesNoBox(Value("H"), Value("T"), Value("Q?"), Value(), GetParam().choice));
}

INSTANTIATE_TEST_SUITE_P(Focus, YesNoFocusTest, testing::ValuesIn(kFocus),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(YesNoBoxTest, YesIsTrueNoAndCloseAreFalse) {
  // The four scripted actions are consumed in order by the four calls below, one per shown dialog.
  script().press("Yes").press("No").close().press("DCGUI_BUTTON_CUSTOM_1");
  EXPECT_TRUE(YesNoBox(Value("H"), Value("T"), Value("Q?")));
  EXPECT_FALSE(YesNoBox(Value("H"), Value("T"), Value("Q?")));
  EXPECT_FALSE(YesNoBox(Value("H"), Value("T"), Value("Q?")));
  registerUiRoutines();
  // The upper-case name still finds the routine registered as "YesNoBox". The scripted press of
  // button 1 answers Yes even though choice 2 put the focus on No.
  EXPECT_TRUE(rt::callWith("YESNOBOX", "H", "T", "Q?", 40, 2).isTrue());
  // A fourth dialog shows that the call by name ran the same box.
  EXPECT_EQ(script().dialogs().size(), 4u);
}

}  // namespace
}  // namespace ui
