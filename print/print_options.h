// The print options record `saPrintOptions`: the output choices of the current print run and the
// values worked out from them, in 20 dynamically typed slots numbered from 1.
//
// The output chooser fills it, the print session start turns it into a print job and the print
// session end delivers the result; report code reaches it only through Print_Choice, PrintOn and
// PrintOff. There is one record for the whole process, made empty at first use and never freed:
// what one print run leaves behind is where the next one starts, which is how the chooser
// preselects the last output mode.
//
// Slots in use (the others stay empty):
//
//   SLOT  TYPE     MEANING
//   1     number   output mode: 1 preview, 2 PDF preview, 3 selected printer, 4 default printer,
//                  5 file, 6 e-mail, 8 spreadsheet export
//   2     number   page layout: 1 portrait, 2 landscape, 3 (or any other) portrait condensed
//   3     text     output file name as typed, 45 characters while the chooser is open
//   4     logical  file format: true plain text (.TXT), false PDF (.PDF)
//   6     text     font of the printed page ("11.Lucida Console Bold")
//   7     text     full path of the file the print session produces (the e-mail attachment)
//   9     text     e-mail recipients separated by ";", 100 characters while the chooser is open
//   10    text     covering note of the e-mail
//   17    text     report title of the last confirmed chooser
//   18    number   number of copies
//
// Thread safety: every member may be called from any thread. A mutex inside guards the slots, so
// that two print runs on two report threads never make a data race; it does not make their runs
// private: the record keeps its one shared meaning, and two runs at once still see each other's
// choices, slot by slot. Steps that must see one state of several slots use update().
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace gui {
class GetList;
}

namespace print {

inline constexpr int kPrintOptionSlots = 20;

inline constexpr int kSlotMode = 1;
inline constexpr int kSlotLayout = 2;
inline constexpr int kSlotFileName = 3;
inline constexpr int kSlotTextFormat = 4;
inline constexpr int kSlotFont = 6;
inline constexpr int kSlotOutputFile = 7;
inline constexpr int kSlotRecipients = 9;
inline constexpr int kSlotMemo = 10;
inline constexpr int kSlotTitle = 17;
inline constexpr int kSlotCopies = 18;

// Output modes (slot 1).
inline constexpr int kModePreview = 1;
inline constexpr int kModePdfPreview = 2;
inline constexpr int kModeSelectedPrinter = 3;
inline constexpr int kModeDefaultPrinter = 4;
inline constexpr int kModeFile = 5;
inline constexpr int kModeEmail = 6;
inline constexpr int kModeSpreadsheet = 8;

// Widths of the text slots while the chooser is open.
inline constexpr size_t kFileNameWidth = 45;
inline constexpr size_t kRecipientsWidth = 100;
inline constexpr size_t kFontWidth = 30;

inline constexpr std::string_view kDefaultPageFont = "11.Lucida Console Bold";

class PrintOptions {
 public:
  // The slots as the caller may see them at one moment.
  using Slots = std::vector<rt::Value>;

  PrintOptions();
  PrintOptions(const PrintOptions&) = delete;
  PrintOptions& operator=(const PrintOptions&) = delete;

  // Slot `slot` (1-based); nil for a slot beyond the record's size.
  rt::Value get(int slot) const;
  // Sets slot `slot`; a slot beyond the record's size is ignored (as an assignment beyond an
  // array's length would be refused, the record is never grown by a stray write).
  void set(int slot, const rt::Value& value);
  // The type-guarded default: the slot becomes `def` unless it already holds a value of the
  // kind of `def`.
  void setDefault(int slot, const rt::Value& def);
  // Number of slots, and the record resized to `n` slots (new slots empty).
  int size() const;
  void resize(int n);
  // Runs `fn` on the slots (index 0 is slot 1) with the record held, for steps that read and
  // write several slots as one.
  void update(const std::function<void(Slots&)>& fn);

  // The shorthands every reader of the record needs: the slot as a number (0 when it holds
  // none), its text (empty when it holds none), its logical (false when it holds none).
  double number(int slot) const;
  std::string text(int slot) const;
  bool logical(int slot) const;

  // A getter/setter callable for a dialog control bound to the slot (gui::Binding::accessor),
  // and the key under which radio buttons of one slot share their choice.
  rt::Value accessor(int slot);
  static std::string bindingKey(int slot);

  // Whether slot 7 names a temporary file that the print session made up from the report title
  // (the PDF of the PDF preview, the attachment of an e-mail), which the session end deletes;
  // a file the user named is never temporary. Set by PrintOn, read by PrintOff.
  void setOutputTemporary(bool temporary);
  bool outputTemporary() const;

  // Back to 20 empty slots, as at program start (tests only).
  void TEST_reset();

 private:
  mutable std::mutex mu_;  // guards slots_ and temporary_
  Slots slots_;
  bool temporary_ = false;
};

// The process's record, made at first use; it lives until the program ends.
PrintOptions& saPrintOptions();

// Resets the fields of one run: slot 3 to 45 blanks, slot 9 to 45 blanks, slot 10 to the empty
// text; then, when `list` is the control list of a running dialog, redisplays all its controls
// from their bound values.
void ClearPrintVars(gui::GetList* list = nullptr);

// The preparation of the record before the chooser, in two parts because the chooser declares
// its e-mail flag between them.
//   prepareLayout: ClearPrintVars(); slot 2 := 1, and a copy count of 2 or 3 selects layout 2
//   or 3 instead and becomes 1 (nCopies is changed in place).
//   prepareChoices: slot 9 := cEmail (100 blanks when it is no text); 20 slots; slot 18 :=
//   nCopies; the type-guarded defaults of slots 1, 2, 3, 4, 10, 6, 18; slots 3, 9 and 6 padded
//   or cut to 45, 100 and 30 characters; slot 4 := false when a PDF printer driver is installed.
void prepareLayout(rt::Value& nCopies);
void prepareChoices(const rt::Value& cEmail, const rt::Value& nCopies);

// Text helpers of the module: `s` padded with blanks or cut to `width`; `s` without leading and
// trailing blanks; `s` without trailing blanks; upper case (ASCII letters).
std::string padRight(std::string_view s, size_t width);
std::string allTrim(std::string_view s);
std::string trimRight(std::string_view s);
std::string upper(std::string_view s);
// Blank in the runtime's sense: empty or only blanks, tabs and line ends.
bool isBlank(std::string_view s);

}  // namespace print
