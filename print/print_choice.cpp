/*
 * Builds and runs the modal output chooser. Print_Choice prepares the shared print options record
 * from the report's arguments and declares a call-private `noemail` set to true. It then has
 * buildPrintChoice add the controls in a fixed creation order and runs the dialog through
 * gui::readGui. Every radio, field and memo is bound straight to a record slot through
 * slotBinding, so edits land in the record while the dialog is open, and the enable and hide
 * conditions read the mode slot each time they are evaluated. After the run, only the title (on
 * confirmation) and a trimmed font are written back. The result is the confirmation or the loop
 * button's code.
 */
#include "print/print_choice.h"

#include "gui/control.h"
#include "gui/dialog_run.h"
#include "print/print_options.h"
#include "print/printer_names.h"
#include "runtime/variables.h"

namespace print {

namespace {

using gui::Binding;
using gui::Position;
using rt::Value;

// Shared by the "Send to File" and "Send by Email" radios, so their two tips stay identical.
constexpr const char* kFileTip = "Create a File for emailing or Export";

// Every control that edits the record goes through here: the binding reads and writes the slot
// through the record's accessor, under the key PrintOptions::bindingKey gives for that slot.
Binding slotBinding(int slot) {
  return Binding::accessor(saPrintOptions().accessor(slot), PrintOptions::bindingKey(slot));
}

// Compares the mode slot exactly against each listed mode. A mode slot that is empty or holds a
// non-number answers false, which disables every control gated on a mode.
bool modeIs(std::initializer_list<int> modes) {
  const Value v = saPrintOptions().get(kSlotMode);
  if (!v.isNumber()) return false;
  for (int m : modes) {
    if (v.number() == m) return true;
  }
  return false;
}

// The e-mail flag is read by name, so that the settings editor run from inside the chooser
// (which assigns it by name) reaches the chooser's own private.
bool emailDisabled() {
  // A missing variable, a non-logical value and true all count as disabled; only a logical false
  // enables e-mail.
  const auto v = rt::varGet("noemail");
  return !v.has_value() || !v->isLogical() || v->logical();
}

}  // namespace

// Creation order is part of the contract: the numbers in the comments below are the controls'
// positions, and controls without an id are known by them, so inserting or moving one shifts every
// later number. Positions are {row, column} and sizes are {columns, rows}, relative to the group
// box a control is in. The loop buttons capture `nExit` by reference.
void buildPrintChoice(gui::GetList& list, bool loop, int& nExit) {
  constexpr const char* kModeGroup = "oPrintModeGroup";
  constexpr const char* kFormatGroup = "oFileFormatGroup";
  constexpr const char* kEmailGroup = "oPrintEmailGroup";

  // 1, 2, 3: the heading and the output modes.
  list.addText({0, 0}, "Select Output Mode", {65, 0}).withFont("11.Arial Bold");
  list.addStaticLine({1, 0}, {65, 0.1});
  list.addGroupBox(kModeGroup, {2, 0}, {65, 4.5}, "Print Mode");
  // 4 to 9
  list.addRadioButton({1, 2}, slotBinding(kSlotMode), Value(kModePreview), "Normal Preview")
      .inGroup(kModeGroup)
      .withToolTip("Preview with built-in Preview Window");
  // Enabled only while pdfDriverInstalled reports a PDF driver among the printer names.
  list.addRadioButton({2, 2}, slotBinding(kSlotMode), Value(kModePdfPreview), "Preview w/Acrobat")
      .inGroup(kModeGroup)
      .enableWhen(gui::condition([] { return pdfDriverInstalled(); }))
      .withToolTip(
          "Preview with Acrobat Reader;Requires Bullzip PDF driver or Win2PDF driver and "
          "Acrobat Installed ")
      .onAction(gui::action([&list] {
        // The PDF preview needs a PDF: the format follows although its radios stay disabled.
        saPrintOptions().set(kSlotTextFormat, false);
        // The slot was written behind the format radios' bindings, so the refresh is what makes
        // the PDF radio show checked.
        gui::getRefresh(list);
      }));
  list.addRadioButton({1, 25}, slotBinding(kSlotMode), Value(kModeSelectedPrinter),
                      "Selected Printer")
      .inGroup(kModeGroup)
      .withToolTip("Print to any installed printer device;Select a printer from standard dialog");
  list.addRadioButton({2, 25}, slotBinding(kSlotMode), Value(kModeDefaultPrinter),
                      "Default Printer")
      .inGroup(kModeGroup)
      .withToolTip("Print to the default printer device");
  list.addRadioButton({1, 47}, slotBinding(kSlotMode), Value(kModeFile), "Send to File")
      .inGroup(kModeGroup)
      .withToolTip(kFileTip);
  list.addRadioButton({2, 47}, slotBinding(kSlotMode), Value(kModeEmail), "Send by Email")
      .inGroup(kModeGroup)
      .enableWhen(gui::condition([] { return !emailDisabled(); }))
      .withToolTip(kFileTip)
      .onAction(gui::action([&list] { gui::getRefresh(list); }));

  // 10 to 14: the file format and the output file.
  list.addGroupBox(kFormatGroup, {7, 0}, {65, 4}, "File Format");
  // Both format radios share one slot: true means text and false means PDF. They are enabled only
  // in the file and e-mail modes, and the PDF one also needs a driver.
  list.addRadioButton({1, 2}, slotBinding(kSlotTextFormat), Value(true), "Text (.TXT)")
      .inGroup(kFormatGroup)
      .enableWhen(gui::condition([] {
        return modeIs({kModeFile, kModeEmail});
      }));
  list.addRadioButton({1, 22}, slotBinding(kSlotTextFormat), Value(false), "Acrobat (.PDF)")
      .inGroup(kFormatGroup)
      .enableWhen(gui::condition([] {
        return modeIs({kModeFile, kModeEmail}) && pdfDriverInstalled();
      }));
  list.addText({2.5, 2}, "Output File").inGroup(kFormatGroup);
  // Position::after() places the field right after the "Output File" label on its line. It is
  // editable in the file and spreadsheet modes, but not in e-mail mode, although the format radios
  // are.
  list.addGet(Position::after(), slotBinding(kSlotFileName), static_cast<double>(kFileNameWidth))
      .inGroup(kFormatGroup)
      .withId("cOutputFile")
      .enableWhen(gui::condition([] {
        return modeIs({kModeFile, kModeSpreadsheet});
      }));

  // 15 to 20: the e-mail addresses and note.
  list.addGroupBox(kEmailGroup, {12, 0}, {65, 9}, "Email");
  list.addText({1, 2}, "Email Address:").inGroup(kEmailGroup);
  // The picture "@S50" shows 50 characters at a time and scrolls over the rest of the recipients.
  list.addGet({2, 2}, slotBinding(kSlotRecipients))
      .inGroup(kEmailGroup)
      .withId("cEmailAddress")
      .withPicture("@S50")
      .enableWhen(gui::condition([] { return modeIs({kModeEmail}); }));
  // Hidden rather than disabled outside e-mail mode, so the hint is seen only while it applies.
  list.addText({3, 2}, "Use ';' to Separate Email Addresses. Email will Expand")
      .inGroup(kEmailGroup)
      .withId("cEmailHint")
      .withFont("8.Arial Bold")
      .hideWhen(gui::condition([] { return !modeIs({kModeEmail}); }));
  list.addText({4, 2}, "Email Memo:").inGroup(kEmailGroup);
  list.addMultiLineEdit({5, 2}, slotBinding(kSlotMemo), {60, 3})
      .inGroup(kEmailGroup)
      .withId("cEmailMemo")
      .enableWhen(gui::condition([] { return modeIs({kModeEmail}); }));

  // Without loop mode, readGui supplies its own OK and Cancel buttons (see Print_Choice), so
  // nothing more is added.
  if (!loop) return;
  // 21 to 23: the loop buttons. "Print and Exit" carries the OK button's identity, so that
  // Enter presses it.
  list.addPushButton({23, 1}, {15, 1.2}, "Print and Exit", gui::action([&nExit] {
                       // The code is set before the confirm event is posted, because Print_Choice
                       // returns it as soon as the run ends.
                       nExit = 1;
                       gui::readGuiEvent(gui::kEventConfirm);
                     }))
      .withId(std::string(gui::kButtonOkId))
      .withToolTip("Print this job using selected parameters and exit");
  list.addPushButton({23, 20}, {15, 1.2}, "Print and Loop", gui::action([&nExit] {
                       // This button posts the same confirm event as "Print and Exit"; only the
                       // code 2 tells the two apart.
                       nExit = 2;
                       gui::readGuiEvent(gui::kEventConfirm);
                     }))
      .withId("PrintAndLoop")
      .withToolTip(
          "Print this job using selected parameters, then redisplay;this dialog window to print "
          "the job again using different;parameters.");
  list.addPushButton({23, 39}, {15, 1.2}, "Cancel", gui::action([&nExit] {
                       // 0 is also nExit's initial value, so closing the window any other way in
                       // loop mode answers 0 as well.
                       nExit = 0;
                       gui::readGuiEvent(gui::kEventCancel);
                     }))
      .withId("PrintCancel");
}

Value Print_Choice(const Value& cTitle, const Value& nCopies, const Value& cEmail,
                   const Value& lLoop) {
  // Gives this call its own `noemail` private, which emailDisabled reads by name.
  rt::PrivateFrame frame;
  gui::GetList list;
  // rt::guarded supplies false when lLoop does not give a logical.
  const bool loop = rt::guarded(lLoop, Value(false)).logical();
  int nExit = 0;

  // The copy lets prepareLayout adjust the count; per the header, 2 and 3 become a page layout
  // with one copy. prepareChoices then sees the adjusted value.
  Value copies = nCopies;
  prepareLayout(copies);
  // Declared before the dialog is built, so "Send by Email" starts disabled until something run
  // inside the open chooser assigns false.
  frame.declare("noemail", Value(true));
  prepareChoices(cEmail, copies);

  buildPrintChoice(list, loop, nExit);
  gui::ReadGuiOptions options;
  options.title = "Printer Options";
  // In loop mode the three loop buttons replace the dialog's own, and "Print and Exit" takes the
  // OK id.
  options.buttons = loop ? gui::kButtonsNone : gui::kButtonsOkCancel;
  const bool lStatus = gui::readGui(list, options);
  list.clear();

  PrintOptions& o = saPrintOptions();
  // A cancel or close leaves the earlier title in place, while whatever the controls wrote stays
  // in the record either way.
  if (lStatus) o.set(kSlotTitle, cTitle);
  const Value font = o.get(kSlotFont);
  // Surrounding blanks are trimmed only when the font slot holds text; other values are left as
  // they are.
  if (font.isText()) o.set(kSlotFont, allTrim(font.text()));
  // In loop mode lStatus is not returned: a confirm from either print button answers 1 or 2, and
  // anything else answers 0.
  return loop ? Value(nExit) : Value(lStatus);
}

}  // namespace print
