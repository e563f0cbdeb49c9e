/*
 * Lets the user edit the site's mail settings kept in the first EMAILINI record: server, sender
 * address, user name and password. Each becomes a private variable, blank-padded to its width, and
 * is filled from the record when the table has one. On OK the values go back into a newly appended
 * record, or into the existing one once it is locked. The saved record also gets kSupportAddress
 * in emailrec. EditorAreas closes the table area and reselects the caller's area on every way out,
 * including a raised table error. setemail is cleared either way and noemail only when something
 * was saved; getlist2 is then redrawn.
 */
#include "upemail.h"

#include <string>

#include "email_settings.h"
#include "gui/dialog_run.h"
#include "runtime/variables.h"
#include "tables/open_table.h"
#include "tables/record_lock.h"
#include "ui/colour_text.h"

namespace mail {

namespace {

// width is the number of blanks the variable starts with, which sets the edit field's length.
struct EditField {
  const char* label;
  const char* variable;
  const char* field;
  size_t width;
};

// The order fixes each label's row and the tab order in the dialog.
constexpr EditField kFields[] = {
    {"Email Server ", "eServer", "emailserv", 50},
    {"Email Address", "eSender", "emailsend", 50},
    {"User Name ", "eUser", "emailuser", 20},
    {"Password ", "ePass", "emailpass", 20},
};

// Closes the EMAILINI area (when close() has not) and selects the saved area on every way out.
class EditorAreas {
 public:
  explicit EditorAreas(int saved) : saved_(saved) {}
  ~EditorAreas() {
    if (open_ != 0) (void)dbe::workspace::closeArea(open_);
    dbe::workspace::select(saved_);
  }
  EditorAreas(const EditorAreas&) = delete;
  EditorAreas& operator=(const EditorAreas&) = delete;
  void opened(int area) { open_ = area; }
  // open_ is cleared before closing, so the destructor will not close the area again even if
  // raiseTableError throws.
  void close() {
    const int area = open_;
    open_ = 0;
    const dbe::Status s = dbe::workspace::closeArea(area);
    if (!s) tables::raiseTableError(s, "close", kEmailTable);
  }

 private:
  int saved_;
  int open_ = 0;
};

}  // namespace

void Upemail(gui::GetList& getlist2) {
  rt::PrivateFrame frame;
  frame.declare("nSaveArea", rt::Value(dbe::workspace::selected()));
  for (const EditField& f : kFields)
    frame.declare(f.variable, rt::Value(std::string(f.width, ' ')));

  // The saved area is read back from the private variable just declared.
  EditorAreas areas(static_cast<int>(rt::var("nSaveArea").number()));
  const int number = openEmailTable();
  areas.opened(number);
  dbe::WorkArea* area = dbe::workspace::area(number);
  // On an empty table the variables keep their blanks, and OK appends a record.
  if (!area->eof()) {
    for (const EditField& f : kFields) rt::varSet(f.variable, fieldByName(*area, f.field));
  }

  gui::GetList list;
  for (size_t i = 0; i < std::size(kFields); ++i) {
    const EditField& f = kFields[i];
    // Row i+1, column 1; each get follows its label.
    list.addText({static_cast<double>(i + 1), 1}, f.label, {15, 0});
    list.addGet(gui::Position::after(), gui::getAnchorCB(f.variable)).withId(f.variable);
  }
  gui::ReadGuiOptions options;
  options.buttons = gui::kButtonsOkCancel;
  options.colours = ui::colourListOf("QQFOUR");
  const bool confirmed = gui::readGui(list, options);
  list.clear();

  // Appending leaves the new record locked by this area; an existing one is locked with the
  // retries and prompts of KOVRCLCK, which names this routine as the one waiting.
  bool saved = false;
  if (confirmed) {
    if (area->eof()) {
      const dbe::Status s = area->appendBlank();
      if (!s) tables::raiseTableError(s, "append", kEmailTable);
      saved = true;
    } else {
      dbe::workspace::select(number);
      // KOVRCLCK works on the selected area, hence the select. When the lock is not obtained it
      // returns false and nothing is written.
      saved = tables::KOVRCLCK();
    }
  }
  if (saved) {
    for (const EditField& f : kFields) putFieldByName(*area, f.field, rt::var(f.variable));
    putFieldByName(*area, "emailrec", rt::Value(kSupportAddress));
    // Releases the lock left by the append or by KOVRCLCK once all fields are written.
    tables::KOVUNLCK();
  }
  // When nothing was saved, the area is closed before the refresh and noemail is left as it was.
  if (!saved) {
    areas.close();
    rt::varSet("setemail", rt::Value(false));
    gui::getRefresh(getlist2);
    return;
  }
  rt::varSet("noemail", rt::Value(false));
  rt::varSet("setemail", rt::Value(false));
  gui::getRefresh(getlist2);
  areas.close();
}

}  // namespace mail
