/*
 * Checks QCOLOR against control tables written to a test drive before each run. QcolorTest saves
 * and restores what QCOLOR changes outside the session, namely engine and date settings, the
 * pop-up key, alert colours, button styles and the current directory, so tests do not leak into
 * each other. build turns a Tables description into the control tables, and the parameterised edge
 * cases vary only the parts that decide plocation, QCOMP, qpost and the bar colours. The remaining
 * tests cover the colour texts, thread settings, the button style, directory handling, alert
 * colours, and the two ways QCOLOR can fail.
 */
#include "colour_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbe/area/work_area.h"
#include "files/file_system.h"
#include "gui/gui_test_util.h"
#include "gui/hot_keys.h"
#include "gui/messages.h"
#include "runtime/dates.h"
#include "runtime/error.h"
#include "runtime/variables.h"
#include "settings_fixture.h"
#include "tables/error_alert.h"

namespace settings {
namespace {

using rt::Value;
using Rows = std::vector<std::vector<Value>>;

struct Tables {
  Rows partsloc;
  // Deleted flags run parallel to partsloc's rows, one per row. glcntrlDeleted plays the same part
  // for glcntrl.
  std::vector<bool> partslocDeleted;
  Rows company;
  Rows glcntrl;
  std::vector<bool> glcntrlDeleted;
  std::string barFore = "1";
  std::string barBack = "15";
  // When false, the SETCOLOR index gets a tag named OTHER instead of USERNAME.
  bool userTag = true;
};

class QcolorTest : public gui::ScriptedTest {
 protected:
  void SetUp() override {
    gui::ScriptedTest::SetUp();
    registerSettingsRoutines();
    // QCOLOR changes these for the thread, so they are restored in TearDown.
    savedEngine_ = dbe::engineSettings();
    savedDates_ = rt::dateSettings();
    // QCOLOR reads subdef and newpath and fails without them. The "old" bar values show whether
    // QCOLOR overwrote them, and "kept" shows whether an existing variable survives.
    rt::sessionDeclare("subdef", "\\vadnorel");
    rt::sessionDeclare("newpath", "\\vadnorel");
    rt::sessionDeclare("cconfig", "");
    rt::sessionDeclare("QQBARF", "old");
    rt::sessionDeclare("QQBARB", "old");
    rt::sessionDeclare("QDRIVER", "kept");
    gui::setPushButtonStyle(std::nullopt);
    gui::setRowButtonStyle(std::nullopt);
  }
  void TearDown() override {
    (void)dbe::workspace::closeAll();
    dbe::workspace::select(1);
    dbe::engineSettings() = savedEngine_;
    rt::dateSettings() = savedDates_;
    gui::setPopKey(0);
    gui::guiAlertColor(Value());
    gui::setPushButtonStyle(std::nullopt);
    gui::setRowButtonStyle(std::nullopt);
    (void)files::FileSystem::process().changeDirectory("C:\\");
    gui::ScriptedTest::TearDown();
  }

  void build(const Tables& t) {
    // PRONUM is 12 wide, which is where the expected qqprolen of 12 comes from.
    drive_.table("opcontrl.dbf", {{"OPNAME", 'C', 8, 0}, {"PRONUM", 'C', 12, 0}},
                 {{Value("OPS"), Value("123")}});
    drive_.table("PARTSLOC.DBF", {{"DEFAULT", 'C', 1, 0}, {"LOCATION", 'C', 3, 0}}, t.partsloc,
                 {}, t.partslocDeleted);
    drive_.table("SETCOLOR.DBF", {{"USERNAME", 'C', 10, 0}}, {{Value("DEFAULT")}},
                 {{t.userTag ? "USERNAME" : "OTHER", "USERNAME"}});
    // Two records with different texts, so reading any record but the first would show in the
    // results.
    drive_.table("COLORSET.DBF",
                 {{"WINDOW1", 'C', 12, 0}, {"WINDOW2", 'C', 12, 0}, {"WINDOW3", 'C', 12, 0},
                  {"WINDOW4", 'C', 12, 0}, {"HILITE", 'C', 12, 0}, {"WINDOWMAIN", 'C', 12, 0},
                  {"BARFORE", 'C', 12, 0}, {"BARBACK", 'C', 12, 0}, {"menucolor", 'C', 6, 0}},
                 {{Value(" 1,15 "), Value("1,7"), Value("0,1"), Value("2, 15"), Value("3,0"),
                   Value("9,15"), Value(t.barFore), Value(t.barBack), Value("BLUE")},
                  {Value("8,8"), Value("8,8"), Value("8,8"), Value("8,8"), Value("8,8"),
                   Value("8,8"), Value("8"), Value("8"), Value("GREY")}});
    drive_.table("COMPANY.DBF", {{"CMCODE", 'C', 2, 0}, {"cmdefault", 'C', 1, 0}}, t.company);
    drive_.table("glcntrl.dbf", {{"month1", 'C', 8, 0}}, t.glcntrl, {}, t.glcntrlDeleted);
    // Supplies MSTRCTRL for the MSTRCHEK step.
    makeMasterControl(drive_, "B");
  }

  // An absent variable reads as nil instead of failing.
  static Value session(std::string_view name) { return rt::sessionGet(name).value_or(Value()); }

  tables::TestDrive drive_;
  dbe::EngineSettings savedEngine_;
  rt::DateSettings savedDates_;
};

// ---- the edge cases of the control tables, one table ----

struct EdgeCase {
  const char* name;
  Tables tables;
  const char* plocation;
  const char* qcomp;
  const char* qpost;
  // Tells the test whether QQBARF and QQBARB should carry the braced bar fields or still read
  // "old".
  bool barsSet;
};

class QcolorEdgeTest : public QcolorTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(QcolorEdgeTest, ControlTablesGiveLocationCompanyPostingAndBars) {
  const EdgeCase& c = GetParam();
  build(c.tables);
  QCOLOR();
  EXPECT_EQ(session("plocation").text(), c.plocation);
  EXPECT_EQ(session("QCOMP").text(), c.qcomp);
  EXPECT_EQ(session("qpost").text(), c.qpost);
  if (c.barsSet) {
    EXPECT_EQ(session("QQBARF").text(), "{" + c.tables.barFore + "}");
    EXPECT_EQ(session("QQBARB").text(), "{" + c.tables.barBack + "}");
  } else {
    EXPECT_EQ(session("QQBARF").text(), "old");
    EXPECT_EQ(session("QQBARB").text(), "old");
  }
}

const Value Y("Y");
const Value N("N");

// FirstDefaults: the first "Y" location B02, the last "Y" company 02, and "JAN" posts.
// EmptyTablesAndABlankBar: no locations gives three blanks, the first company 07 is used because "
// " is not "Y", no ledger gives "N", and a blank BARFORE leaves the bars alone.
// NoDefaultTwoDefaultsBlankMonth: the first location A01, "Yes" as the last match gives 03, " FEB"
// gives "N", and a blank BARBACK leaves the bars alone. DeletedRecordsAreHidden: the deleted X99
// is skipped, leaving A01, and a deleted ledger record gives "N".
INSTANTIATE_TEST_SUITE_P(
    Tables, QcolorEdgeTest,
    ::testing::Values(
        EdgeCase{"FirstDefaults",
                 {{{N, Value("A01")}, {Y, Value("B02")}, {Y, Value("C03")}},
                  {},
                  {{Value("01"), N}, {Value("02"), Y}, {Value("03"), N}},
                  {{Value("JAN")}},
                  {},
                  "1",
                  "15",
                  true},
                 "B02", "02", "Y", true},
        EdgeCase{"EmptyTablesAndABlankBar",
                 {{}, {}, {{Value("07"), N}, {Value("08"), Value(" ")}}, {}, {}, "", "15", true},
                 "   ", "07", "N", false},
        EdgeCase{"NoDefaultTwoDefaultsBlankMonth",
                 {{{N, Value("A01")}, {N, Value("B02")}},
                  {},
                  {{Value("01"), Y}, {Value("02"), N}, {Value("03"), Value("Yes")}},
                  {{Value(" FEB")}},
                  {},
                  "1",
                  " ",
                  true},
                 "A01", "03", "N", false},
        EdgeCase{"DeletedRecordsAreHidden",
                 {{{Y, Value("X99")}, {N, Value("A01")}},
                  {true, false},
                  {{Value("05"), N}},
                  {{Value("JAN")}},
                  {true},
                  "1",
                  "15",
                  true},
                 "A01", "05", "N", true}),
    [](const ::testing::TestParamInfo<EdgeCase>& p) { return std::string(p.param.name); });

// ---- the rest of the settings ----

Tables simple() {
  Tables t;
  // One default company and one posting month, so the tests built from this are not about those
  // steps.
  t.company = {{Value("01"), Y}};
  t.glcntrl = {{Value("JAN")}};
  return t;
}

TEST_F(QcolorTest, ColourTextsListLookAndThreadSettings) {
  Tables t = simple();
  t.partsloc = {{Y, Value("B02")}};
  build(t);
  // Each setting starts opposite to what QCOLOR sets, and area 7 is selected, so the checks below
  // prove QCOLOR overrides them.
  rt::setCentury(false);
  dbe::engineSettings().softSeek = true;
  dbe::engineSettings().hideDeleted = false;
  dbe::workspace::select(7);
  QCOLOR();

  // Outer spaces are trimmed: " 1,15 " becomes "{1,15}". Inner ones stay, as in "{2, 15}".
  EXPECT_EQ(session("QQONE").text(), "{1,15}");
  EXPECT_EQ(session("QQTWO").text(), "{1,7}");
  EXPECT_EQ(session("QQTHREE").text(), "{0,1}");
  EXPECT_EQ(session("QQFOUR").text(), "{2, 15}");
  EXPECT_EQ(session("QQHLITE").text(), "{3,0}");
  EXPECT_EQ(session("qqcolormain").text(), "{9,15}");
  // menucolor keeps its padding because it is stored without trimming.
  EXPECT_EQ(session("qqcolorset").text(), "BLUE  ");
  EXPECT_EQ(session("qqprolen").number(), 12);
  EXPECT_EQ(session("qqdt").number(), 1);
  EXPECT_FALSE(session("breakerror").isTrue());
  EXPECT_EQ(session("breakerror").kind(), Value::Kind::kLogical);
  EXPECT_EQ(session("aPres").debugString(),
            "{{117, 0}, {118, 8}, {103, 1}, {104, 7}, {101, 1}, {102, 0}}");
  EXPECT_EQ(session("abuttons").debugString(),
            "{{60, NIL, {4020, 4020}}, {60, NIL, {4021, 4021}}, {60, NIL, {7112, 7122}}, "
            "{60, NIL, {7111, 7121}}, {60, NIL, {7110, 7120}}, {60, NIL, {7113, 7123}}, "
            "{60, NIL, {7119, 7129}}, {60, NIL, {7118, 7128}}, {60, NIL, 7151}}");
  // The module flags came through MSTRCHEK.
  EXPECT_EQ(session("qcontr").text(), "Y");
  EXPECT_EQ(session("qlocalc").text(), "L");
  // Declared when missing, kept when present.
  for (std::string_view name : colourVariableNames()) EXPECT_TRUE(rt::sessionExists(name)) << name;
  EXPECT_EQ(session("QDRIVER").text(), "kept");
  // A freshly declared variable is not true.
  EXPECT_FALSE(session("XXRETRIES").isTrue());

  // setPopKey returns the previous key, which is the one QCOLOR set.
  EXPECT_EQ(gui::setPopKey(0), 65649);
  EXPECT_TRUE(dbe::engineSettings().hideDeleted);
  EXPECT_FALSE(dbe::engineSettings().softSeek);
  EXPECT_TRUE(rt::dateSettings().century);
  EXPECT_EQ(dbe::workspace::openCount(), 0);
  EXPECT_EQ(dbe::workspace::selected(), 1);
  EXPECT_FALSE(gui::pushButtonStyle().has_value());  // cconfig is empty
  EXPECT_TRUE(script().messages().empty());
}

TEST_F(QcolorTest, AConfigurationSwitchInstallsTheSitesButtonStyle) {
  build(simple());
  rt::sessionSet("cconfig", "Y");
  QCOLOR();
  ASSERT_TRUE(gui::pushButtonStyle().has_value());
  EXPECT_EQ(*gui::pushButtonStyle(), siteButtonStyle());
  EXPECT_EQ(*gui::rowButtonStyle(), siteButtonStyle());
  // Private to QCOLOR's frame, so gone after the call.
  EXPECT_FALSE(rt::varExists("oConfig4"));  // QCOLOR's own private
  const gui::ButtonStyle s = siteButtonStyle();
  EXPECT_EQ(s.bgColorMouse, (gui::Rgb{158, 182, 205}));
  EXPECT_EQ(s.borderColor, (gui::Rgb{0, 0, 127}));
  EXPECT_EQ(s.font, "8.Arial Bold");
  EXPECT_EQ(s.mouseOverFont, "10.Arial Bold");
}

TEST_F(QcolorTest, BarColoursNobodyDeclaredDoNotOutliveTheCall) {
  build(simple());
  // After clearing, the bar variables exist only as QCOLOR's privates. Only the three variables
  // QCOLOR needs are declared back.
  rt::sessionClearForTest();
  rt::sessionDeclare("subdef", "\\vadnorel");
  rt::sessionDeclare("newpath", "\\vadnorel");
  rt::sessionDeclare("cconfig", "");
  QCOLOR();
  EXPECT_FALSE(rt::varExists("QQBARF"));
  EXPECT_FALSE(rt::varExists("QQBARB"));
}

TEST_F(QcolorTest, TheDataDirectoryBecomesDefaultPathAndCurrentDirectory) {
  build(simple());
  files::FileSystem& fs = files::FileSystem::process();
  // Cleared first, so the checks show QCOLOR's own setting.
  ASSERT_TRUE(fs.setDefaultDirectory("").isOk());
  QCOLOR();
  EXPECT_EQ(fs.defaultDirectory(), "\\vadnorel");
  EXPECT_EQ(fs.searchPath(), "\\vadnorel");
  EXPECT_TRUE(rt::textEqualsExact(fs.currentDirectory(), "C:\\vadnorel")) << fs.currentDirectory();
}

TEST_F(QcolorTest, ANetworkDataDirectoryLeavesTheCurrentDirectoryAlone) {
  build(simple());
  files::FileSystem& fs = files::FileSystem::process();
  // Maps the share to the test drive, so the control tables are reachable under the network name.
  ASSERT_TRUE(fs.mapShare("\\\\srv\\data", drive_.dir()).isOk());
  rt::sessionSet("subdef", "\\\\srv\\data");
  rt::sessionSet("newpath", "\\\\srv\\data");
  const std::string before = fs.currentDirectory();
  QCOLOR();
  EXPECT_EQ(fs.defaultDirectory(), "\\\\srv\\data");
  EXPECT_EQ(fs.searchPath(), "\\\\srv\\data");
  // A subdef starting with two backslashes skips the change of directory.
  EXPECT_EQ(fs.currentDirectory(), before);
  EXPECT_EQ(session("QCOMP").text(), "01");  // the tables were found through the share
  fs.unmapShare("\\\\srv\\data");
}

// Records what each message asked the backend to show.
class RecordingBackend : public gui::ScriptedBackend {
 public:
  int showMessage(const gui::MessageSpec& spec) override {
    specs.push_back(spec);
    // Delegates after recording, so the scripted answers stay the same.
    return gui::ScriptedBackend::showMessage(spec);
  }
  std::vector<gui::MessageSpec> specs;
};

TEST_F(QcolorTest, LaterAlertsShowTheSitesAlertColours) {
  build(simple());
  auto recording = std::make_shared<RecordingBackend>();
  auto previous = gui::setBackend(recording);
  QCOLOR();
  tables::errorAlert("Not a Valid Password");
  gui::setBackend(previous);
  ASSERT_EQ(recording->specs.size(), 1u);
  const gui::MessageSpec& shown = recording->specs[0];
  // 7 and 3 are the pair QCOLOR passed to guiAlertColor.
  EXPECT_EQ(shown.foreground, 7);
  EXPECT_EQ(shown.background, 3);
  EXPECT_EQ(shown.accent, 14);
  EXPECT_EQ(shown.title, "Error Warning");
  EXPECT_EQ(shown.textFont, "9.Arial Bold");
}

TEST_F(QcolorTest, AMissingUserTagStopsTheWork) {
  Tables t = simple();
  t.userTag = false;
  build(t);
  // The missing tag makes SetTagOrder raise its alert and stop with rt::Break.
  EXPECT_THROW(QCOLOR(), rt::Break);
  const auto shown = script().messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].lines, (std::vector<std::string>{"Tag USERNAME is missing from SETCOLOR.CDX.",
                                                      "Program will be Terminated"}));
  // No table stays open even though the work stopped partway through.
  EXPECT_EQ(dbe::workspace::openCount(), 0);
}

TEST_F(QcolorTest, AMissingControlTableIsARuntimeError) {
  // Nothing built: opcontrl is missing.
  rt::Error got;
  // The handler records the error before QCOLOR still throws.
  rt::ScopedErrorHandler h([&](const rt::Error& e) { got = e; });
  EXPECT_THROW(QCOLOR(), rt::ErrorException);
  // opcontrl is the first control table QCOLOR opens, so its name is in the error.
  EXPECT_NE(got.filename.find("opcontrl"), std::string::npos) << got.filename;
}

}  // namespace
}  // namespace settings
