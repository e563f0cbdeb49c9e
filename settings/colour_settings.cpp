/*
 * Turns the site's control tables and fixed values into session variables, thread and process
 * settings, and dialog looks. QCOLOR runs numbered steps in a fixed order. Each step's helper
 * opens its control table in the selected work area, reads the fields it needs, and either closes
 * the area itself or leaves it to closeAllAndSelectFirst. Later steps depend on earlier ones: the
 * default directory and search path set in step 4 decide where the tables are found, and the
 * record hiding set in step 6 shapes the walks in steps 7, 14 and 15. siteButtonStyle is the
 * single source of the push-button style, used both by QCOLOR and by the tests.
 */
#include "colour_settings.h"

#include <array>
#include <memory>
#include <string>

#include "dbe/area/work_area.h"
#include "files/file_system.h"
#include "gui/hot_keys.h"
#include "gui/messages.h"
#include "master_flags.h"
#include "runtime/dates.h"
#include "runtime/keys.h"
#include "runtime/routines.h"
#include "runtime/variables.h"
#include "tables/field_access.h"
#include "tables/open_table.h"
#include "tables/tag_order.h"

namespace settings {

namespace {

using rt::Value;

// QCOLOR declares these names one by one in this order, and colourVariableNames hands out the same
// array. QQBARF and QQBARB are not among them.
constexpr std::array<std::string_view, 45> kVariables = {
    "QCOLORINV", "QCOLORWARN", "QCOLORBACK", "QREEFER",   "QPAYROLL",   "QMAINT",
    "QQCOLOR",   "QFUELTAX",   "QCLAIM",     "QHWYMSTR",  "XXRETRIES",  "QDRIVER",
    "qqRound",   "QCOMP",      "QXDATE",     "QADV",      "QMLGDIR",    "QEDI",
    "QQHLITE",   "QQONE",      "QQTWO",      "QQTHREE",   "QQFOUR",     "qpost",
    "qcontr",    "localx",     "SPECTRAC",   "qpallets",  "qdirect",    "QSELPRNT",
    "Qckprint",  "Qprod",      "qqseries",   "aPres",     "abuttons",   "breakerror",
    "qqemail",   "qqdoubles",  "qqcolorset", "qqcolormain", "qqprolen", "qqdetail",
    "qlocalc",   "plocation",  "qqdt",
};

// The pop-up key: F2 in the key-event numbering of the dialog library.
constexpr int kPopKey = 65649;

// Turns a failed engine status into a table error that names the operation, so every step reports
// through the same handler.
void check(const dbe::Status& s, const char* operation) {
  if (!s.isOk()) tables::raiseTableError(s, operation);
}

// The same as check, for file-system statuses; only the status's error is passed on.
void checkPath(const files::Status& s, const char* operation) {
  if (!s.isOk()) tables::raiseFileError(s.error(), operation);
}

// Opens a control table in the current work area, with its index file when there is one.
dbe::WorkArea& openControlTable(const std::string& name) {
  tables::openTable(name, {}, 0);
  // The index is added only when the .CDX file is there, so a table without one is read in record
  // order.
  if (tables::fileExists(name + ".CDX")) tables::addIndex(name + ".CDX");
  // Returns the area the table was just opened in, which is the selected one.
  return tables::openArea();
}

void closeAllAndSelectFirst() {
  check(dbe::workspace::closeAll(), "close");
  dbe::workspace::select(1);
}

// Trims spaces only; tabs and other blanks stay. An all-space text gives an empty string. For
// example "  1,15 " gives "1,15" and " 2, 15" gives "2, 15".
std::string trim(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

// A padded field " 1,15 " becomes "{1,15}", which is the form the colour texts are stored in.
std::string braced(const Value& field) { return "{" + trim(field.text()) + "}"; }

bool beginsWith(const Value& v, std::string_view prefix) {
  // A non-text value never matches. The comparison is non-exact, so "Yes" counts as beginning with
  // "Y" while " " does not.
  return v.isText() && rt::textEqualsNonExact(v.text(), prefix);
}

// Step 7: the default parts location, or three blanks.
Value defaultPartsLocation() {
  // The visible records are counted first. Deleted ones are hidden by step 6, so a table whose
  // records are all deleted keeps the three blanks.
  dbe::WorkArea& a = openControlTable("PARTSLOC");
  Value location("   ");
  long visible = 0;
  check(a.goTop(), "goTop");
  while (!a.eof()) {
    ++visible;
    check(a.skip(1), "skip");
  }
  if (visible > 0) {
    check(a.goTop(), "goTop");
    while (!a.eof() && !beginsWith(tables::fieldValue("DEFAULT"), "Y")) check(a.skip(1), "skip");
    if (a.eof()) check(a.goTop(), "goTop");
    location = tables::fieldValue("LOCATION");
  }
  // Closes PARTSLOC so the next step opens its table in an empty area.
  check(dbe::workspace::closeArea(), "close");
  return location;
}

// Steps 8 to 11: the colour texts.
void readColourSets() {
  dbe::WorkArea& user = tables::openTable("SETCOLOR", {}, 0);
  tables::addIndex("SETCOLOR.CDX");
  tables::SetTagOrder("USERNAME", "SETCOLOR.CDX");
  // Looks for a row under "DORV" first and falls back to "DEFAULT". The row found is not read
  // afterwards.
  check(user.seek(Value("DORV")), "seek");
  if (!user.found()) check(user.seek(Value("DEFAULT")), "seek");

  openControlTable("COLORSET");  // in the same area: SETCOLOR closes
  rt::varSet("QQONE", braced(tables::fieldValue("WINDOW1")));
  rt::varSet("QQTWO", braced(tables::fieldValue("WINDOW2")));
  rt::varSet("QQTHREE", braced(tables::fieldValue("WINDOW3")));
  rt::varSet("QQFOUR", braced(tables::fieldValue("WINDOW4")));
  rt::varSet("QQHLITE", braced(tables::fieldValue("HILITE")));
  rt::varSet("qqcolormain", braced(tables::fieldValue("WINDOWMAIN")));
  const Value barFore = tables::fieldValue("BARFORE");
  const Value barBack = tables::fieldValue("BARBACK");
  // A field of blanks counts as empty here. With either bar field blank, the old QQBARF and QQBARB
  // values stay as they were.
  if (!barFore.isEmpty() && !barBack.isEmpty()) {
    rt::varSet("QQBARF", braced(barFore));
    rt::varSet("QQBARB", braced(barBack));
  }
  // Stored raw, without trimming or braces, so the field's padding is kept: "BLUE" in a six-wide
  // field gives "BLUE  ".
  rt::varSet("qqcolorset", tables::fieldValue("menucolor"));
}

// Step 14: the first record's company, then the last one marked default in the walk.
Value defaultCompany() {
  dbe::WorkArea& a = openControlTable("COMPANY");
  // Takes the first record's code before the walk, so a table with no "Y" falls back to it.
  Value code = tables::fieldValue("CMCODE");
  while (!a.eof()) {
    // Every match overwrites the code, so the last marked record wins. For example 01 Y, 02 N, 03
    // "Yes" gives 03. The area is left open for the caller to close.
    if (beginsWith(tables::fieldValue("cmdefault"), "Y")) code = tables::fieldValue("CMCODE");
    check(a.skip(1), "skip");
  }
  return code;
}

// Step 15.
Value postingState() {
  dbe::WorkArea& a = openControlTable("glcntrl");
  // An empty table, or one whose only records are deleted, gives "N".
  if (a.eof()) return Value("N");
  const std::string month1 = tables::fieldValue("month1").text();
  // A month1 that starts with a blank means "N". For example " FEB" gives "N" and "JAN" gives "Y".
  return Value(!month1.empty() && month1[0] == ' ' ? "N" : "Y");
}

Value pair(int a, int b) { return Value::array({Value(a), Value(b)}); }

// Each toolbar button is a three-element array: 60, nil, and its picture or picture pair.
Value previewButton(Value pictures) { return Value::array({Value(60), Value(), pictures}); }

Value previewButtons() {
  rt::Array buttons;
  constexpr std::array<std::array<int, 2>, 8> kPictures = {{
      {4020, 4020},  // zoom in
      {4021, 4021},  // zoom out
      {7112, 7122},  // Top
      {7111, 7121},  // Prev
      {7110, 7120},  // Next
      {7113, 7123},  // Bott
      {7119, 7129},  // Print
      {7118, 7128},  // Find
  }};
  // Eight buttons with two pictures each, then Cancel with a single number in place of the pair,
  // nine in all.
  for (const auto& p : kPictures) buttons.push_back(previewButton(pair(p[0], p[1])));
  buttons.push_back(previewButton(Value(7151)));  // Cancel: one picture
  return Value::array(std::move(buttons));
}

}  // namespace

std::span<const std::string_view> colourVariableNames() { return kVariables; }

// The Qt test reads these values back from the stylesheet. bgColorMouse {158, 182, 205} appears as
// #9eb6cd, borderColor {0, 0, 127} as "1px solid #00007f", and radius as "border-radius: 10px".
// The fonts give bold 8-point buttons that grow to 10 points under the pointer.
gui::ButtonStyle siteButtonStyle() {
  gui::ButtonStyle s;
  s.bitmapOffset = 0;
  s.fgColorMouse = {0, 0, 0};
  s.bgColorMouse = {158, 182, 205};
  s.fgColor = {0, 0, 0};
  s.bgColor = {192, 192, 192};
  s.fgColorSelected = {0, 0, 0};
  s.bgColorSelected = {222, 255, 189};
  s.fgColorClick = {0, 0, 0};
  s.bgColorClick = {222, 255, 189};
  s.gradientStep = 9;
  s.gradientReverse = true;
  s.radius = 10;
  s.outline = true;
  s.font = "8.Arial Bold";
  s.mouseOverFont = "10.Arial Bold";
  s.mouseOverScale = 1.2;
  s.bitmapScale = 1.0;
  s.borderColor = {0, 0, 127};
  return s;
}

Value fieldInfo(int position, int code) {
  dbe::WorkArea& a = tables::openArea();
  // An out-of-range position gives nil before the area is asked for field information.
  if (position < 1 || position > a.fieldCount()) return Value();
  const dbe::FieldInfo f = a.fieldInfo(position);
  switch (code) {
    case 1: return Value(f.name);
    case 2: return Value(std::string(1, f.type));
    case 3:
    // Codes 3 and 5 both give the declared width. For example, opcontrl's second field PRONUM, 12
    // wide, gives qqprolen 12.
    case 5: return Value(f.width);
    case 4: return Value(f.decimals);
    default: return Value();
  }
}

void QCOLOR() {
  // The frame's privates are released when QCOLOR returns. This is why oConfig4, and bar colours
  // nobody declared, do not exist afterwards.
  rt::PrivateFrame frame;  // oConfig4, and QQBARF/QQBARB where nobody declared them
  // 1, 2
  rt::bindReadExitKeys();
  for (std::string_view name : kVariables) {
    // Only missing names are declared, so a variable a program already set, such as QDRIVER, keeps
    // its value.
    if (!rt::sessionExists(name)) rt::sessionDeclare(name);
  }
  // 3
  rt::varSet("qqdt", 1);
  // 4
  files::FileSystem& fs = files::FileSystem::process();
  // subdef is read once and used both as the default directory and, unless it starts with two
  // backslashes, as the current directory. The control tables below are then found through it.
  const std::string subdef = rt::var("subdef").text();
  checkPath(fs.setDefaultDirectory(subdef), "set default");
  checkPath(fs.setSearchPath(rt::var("newpath").text()), "set path");
  // A network path cannot be a current directory.
  if (!rt::textEqualsNonExact(subdef, "\\\\")) checkPath(fs.changeDirectory(subdef), "chdir");
  // 5
  openControlTable("opcontrl");
  // Reads the width of opcontrl's second field in the area just opened. The area is then closed
  // straight away.
  rt::varSet("qqprolen", fieldInfo(2, 5));
  check(dbe::workspace::closeArea(), "close");
  // 6
  dbe::engineSettings().hideDeleted = true;
  // These settings come before step 7 so that deleted PARTSLOC, COMPANY and glcntrl records are
  // skipped by the walks that follow.
  dbe::engineSettings().softSeek = false;
  rt::setCentury(true);
  // 7
  rt::varSet("plocation", defaultPartsLocation());
  // 8 to 11
  readColourSets();
  // 12
  gui::setPopKey(kPopKey);
  // Later alerts show with foreground 7 and background 3.
  gui::guiAlertColor(pair(7, 3));
  // Closes COLORSET, which readColourSets leaves open, and reselects area 1.
  closeAllAndSelectFirst();
  // 13
  if (!rt::var("cconfig").isEmpty()) {
    // The style is built in a ButtonConfig object held by the private oConfig4 while QCOLOR runs.
    // Push buttons and the button row both receive the same style.
    auto config = std::make_shared<ButtonConfig>();
    frame.declare("oConfig4", Value(rt::ObjectRef(config)));
    config->style = siteButtonStyle();
    gui::setPushButtonStyle(config->style);
    gui::setRowButtonStyle(config->style);
  }
  // 14
  rt::varSet("QCOMP", defaultCompany());
  // Closes COMPANY, which defaultCompany leaves open; the next two calls do the same for glcntrl
  // and for whatever MSTRCHEK left open.
  closeAllAndSelectFirst();
  // 15
  rt::varSet("qpost", postingState());
  closeAllAndSelectFirst();
  // 16
  MSTRCHEK();
  closeAllAndSelectFirst();
  // Set as a logical false, not nil, so its kind is logical.
  rt::varSet("breakerror", false);
  // 17: {presentation code, colour code} of the lists
  rt::varSet("aPres", Value::array({pair(117, 0), pair(118, 8), pair(103, 1), pair(104, 7),
                                    pair(101, 1), pair(102, 0)}));
  // 18
  rt::varSet("abuttons", previewButtons());
}

void registerSettingsRoutines() {
  tables::registerTableRoutines();  // SetTagOrder and the alert it calls by name
  // Both routines ignore their arguments and return nil.
  rt::registerRoutine("MSTRCHEK", [](rt::Args&) {
    MSTRCHEK();
    return Value();
  });
  rt::registerRoutine("QCOLOR", [](rt::Args&) {
    QCOLOR();
    return Value();
  });
}

}  // namespace settings
