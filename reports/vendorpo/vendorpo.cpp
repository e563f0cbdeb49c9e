/*
 * Runs the vendor list report. VENDORPO declares the privates and shows the order and active-only
 * dialog. PrintReady then calls the output chooser repeatedly and runs PrintJob after each
 * confirmation, and the thread's tables are closed at the end. runPrintJob opens a print session
 * by name, builds the heading from the privates, and opens the vendor table from CORRECT and
 * activeonly. It then feeds records to the layout until end of file or until the page reports not
 * ok. All shared state is private variables looked up by name, so PrintReady and PrintJob need
 * those privates to be visible.
 */
#include "vendorpo.h"

#include <memory>
#include <optional>
#include <string>

#include "dbe/area/work_area.h"
#include "gui/backend.h"
#include "gui/control.h"
#include "gui/dialog_run.h"
#include "printer/printer.h"
#include "printer_page.h"
#include "runtime/clock.h"
#include "runtime/keys.h"
#include "runtime/routines.h"
#include "runtime/variables.h"
#include "tables/helpers.h"
#include "tables/open_table.h"
#include "tables/tag_order.h"
#include "vendor_list_layout.h"
#include "vendor_table.h"

namespace vendorpo {

namespace {

using rt::Value;

// Each order text is padded to this width; for example "Alphabetical" (12 characters) gets 8
// trailing blanks.
constexpr size_t kOrderTextWidth = 20;

std::string padded(std::string s, size_t width) {
  // resize also cuts longer texts down to the width.
  s.resize(width, ' ');
  return s;
}

// Any non-text value becomes an empty string, so a private of another type prints as blank.
std::string textOf(const Value& v) { return v.isText() ? v.text() : std::string(); }

// The drawing area of the main window, where the dialog opens as a child window; nil when there
// is no main window (the dialog is then a box of its own).
Value mainDrawingArea() {
  // The dialog gets a parent only when oMainDialog exists and its object casts to gui::Window.
  const std::optional<Value> main = rt::varGet("oMainDialog");
  if (main && main->isObject()) {
    if (auto w = std::dynamic_pointer_cast<gui::Window>(main->object())) {
      return Value(w->drawingArea());
    }
  }
  return Value();
}

// The drop-down list's action: CORRECT becomes the code of the first entry that equals the
// chosen text (an entry equals a text it begins with), and the dialog shows every value again.
void orderPicked(gui::GetList& list) {
  // aList and cList are parallel arrays of texts and codes. The loop stops at the shorter one and
  // leaves CORRECT unchanged when nothing matches. For example, choosing "Vendor Number" matches
  // the padded second entry and sets CORRECT to "B".
  const Value aList = rt::var("aList");
  const Value cList = rt::var("cList");
  const std::string chosen = textOf(rt::var("cStyp"));
  if (aList.isArray() && cList.isArray()) {
    const rt::Array& entries = aList.arr();
    for (size_t i = 0; i < entries.size() && i < cList.arr().size(); ++i) {
      if (entries[i].isText() && rt::textEqualsNonExact(entries[i].text(), chosen)) {
        rt::varSet("CORRECT", cList.arr()[i]);
        break;
      }
    }
  }
  // The refresh redisplays every control so that it shows the updated privates.
  gui::getRefresh(list);
}

// The results are ignored. Work area 1 is selected after everything is closed, and the tests check
// this.
void closeThreadTables() {
  (void)dbe::workspace::closeAll();
  (void)dbe::workspace::select(1);
}

}  // namespace

void VENDORPO(const Value& /*XMENU*/) {
  // The frame owns the privates until VENDORPO returns, and the tests check that CORRECT is gone
  // afterwards. XMENU is ignored.
  rt::PrivateFrame frame;
  frame.declare("VDCMPY", rt::var("qcomp"));
  frame.declare("COMPHOLD", Value("TEST"));
  rt::bindReadExitKeys();

  frame.declare("activeonly", Value(true));
  const Value aSType = Value::array({
      Value::array({Value(padded("Alphabetical", kOrderTextWidth)), Value("A")}),
      Value::array({Value(padded("Vendor Number", kOrderTextWidth)), Value("B")}),
  });
  frame.declare("aSType", aSType);
  // aConvert splits aSType into its texts (element 0) and its codes (element 1).
  const Value lists = gui::aConvert(aSType);
  frame.declare("aList", lists.arr().at(0));
  frame.declare("cList", lists.arr().at(1));
  // The starting text and code both match the first entry, so pressing OK without a pick gives
  // name order.
  frame.declare("cStyp", Value("Alphabetical"));
  frame.declare("CORRECT", Value("A"));

  bool confirmed = false;
  {
    gui::GetList list;
    list.addText({1, 1}, "Select Order", {12, 0});
    // The combo box is bound to cStyp and sized {20, 3}, which the dialog test reads as width 20
    // and height 3.
    list.addComboBox({1, 15}, gui::getAnchorCB("cStyp"), rt::var("aList"), {20, 3})
        .withId("cStyp")
        .onAction(gui::action([&list] { orderPicked(list); }));
    list.addText({3, 1}, "Active Only", {12, 0});
    list.addCheckBox({3, 15}, gui::getAnchorCB("activeonly")).withId("activeonly");

    gui::ReadGuiOptions o;
    o.title = "Vendor Master File";
    o.parent = mainDrawingArea();
    o.buttons = gui::kButtonsOkCancel;
    confirmed = gui::readGui(list, o);
    list.clear();  // the dialog window is gone with the run; the description goes too
  }
  // The tables are closed whether the dialog was confirmed or cancelled.
  if (confirmed) PrintReady();
  closeThreadTables();
}

void PrintReady() {
  // Each true answer from Print_Choice runs one job and shows the chooser again; a false answer
  // ends the loop.
  for (;;) {
    const Value chosen =
        rt::callWith("Print_Choice", "vendorpo", 1, std::string(25, ' '), false);
    if (!chosen.isTrue()) return;
    PrintJob();
  }
}

// The outcome is discarded; only runPrintJob's callers and the tests use it.
void PrintJob() { (void)runPrintJob(); }

PrintJobOutcome runPrintJob(const PrintJobHooks& hooks) {
  PrintJobOutcome outcome;
  rt::PrivateFrame frame;
  // PrintOn fills the second argument slot with the printer object, so it is read from onArgs
  // after the call.
  rt::Args onArgs{Value("vendorpo"), Value()};
  // When PrintOn fails, the function returns with sessionOpened false, having opened no table and
  // called no PrintOff.
  if (!rt::call("PrintOn", onArgs).isTrue()) return outcome;
  outcome.sessionOpened = true;
  const Value oPrinter = onArgs[1];
  frame.declare("oPrinter", oPrinter);
  // The fonts are declared as privates and then read back by name, like the other heading values.
  frame.declare("BOLDFONT", Value(kBoldFont));
  frame.declare("Stdfont", Value(kStdFont));

  ListHeading heading;
  heading.boldFont = textOf(rt::var("BOLDFONT"));
  heading.stdFont = textOf(rt::var("Stdfont"));
  heading.activeOnly = rt::var("activeonly").isTrue();
  heading.companyCode = textOf(rt::var("VDCMPY"));
  heading.companyName = textOf(rt::var("COMPHOLD"));
  // Date and time are callables that the layout evaluates when it needs them, not values fixed
  // here.
  heading.date = [] { return tables::DTOX(rt::today()); };
  heading.time = [] { return rt::timeText(); };

  PrinterPage page(printer::asPrinter(oPrinter));
  VendorListLayout layout(page, std::move(heading));
  // A null area (an unknown order code) skips the listing, but the layout is still finished.
  if (dbe::WorkArea* area =
          openVendorTable(textOf(rt::var("CORRECT")), rt::var("activeonly").isTrue())) {
    const VendorReader reader(*area);
    // The loop ends when page.ok() turns false, and `stopped` records that records were still
    // left. A stop requested at once gives listed 0 and stopped true.
    while (!area->eof() && page.ok()) {
      layout.add(reader.read());
      if (dbe::Status s = area->skip(1); !s.isOk()) {
        tables::raiseTableError(s, "skip", std::string(kVendorTable) + ".DBF");
      }
      // A progressEvery of 0 or less, or no callback, turns progress off. With progressEvery 2 and
      // four vendors, the calls come at 2 and at 4.
      if (hooks.progress && hooks.progressEvery > 0 && layout.listed() % hooks.progressEvery == 0) {
        hooks.progress(layout.listed(), layout.pagesStarted());
      }
    }
    outcome.stopped = !area->eof();
  }
  // finish runs even when nothing was listed; an empty table still gives one page.
  layout.finish();
  outcome.listed = layout.listed();
  outcome.pages = layout.pagesStarted();
  // PrintOff is called for every session that PrintOn opened.
  rt::callWith("PrintOff", oPrinter);
  return outcome;
}

void registerRoutines() {
  tables::registerTableRoutines();  // SetTagOrder and the dialog calls it makes by name
  rt::registerRoutine("VENDORPO", [](rt::Args& args) {
    VENDORPO(rt::arg(args, 0));
    return Value();
  });
  rt::registerRoutine("PrintReady", [](rt::Args&) {
    PrintReady();
    return Value();
  });
  rt::registerRoutine("PrintJob", [](rt::Args&) {
    PrintJob();
    return Value();
  });
}

}  // namespace vendorpo
