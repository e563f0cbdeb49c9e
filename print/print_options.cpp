/*
 * Keeps the process-wide print options record: a mutex-guarded vector of runtime values addressed
 * by 1-based slot, with typed readers, a callable accessor for dialog controls and the flag
 * marking slot 7 as a temporary file. ClearPrintVars and prepareLayout reset a run's fields and
 * pick the layout from the copy count. prepareChoices then fills type-guarded defaults and pads
 * the text slots to their chooser widths. The text helpers pad, trim, upper-case and test strings
 * for blanks.
 */
#include "print/print_options.h"

#include <cctype>

#include "gui/dialog_run.h"
#include "print/printer_names.h"

namespace print {

using rt::Value;

PrintOptions::PrintOptions() : slots_(kPrintOptionSlots) {}

Value PrintOptions::get(int slot) const {
  std::lock_guard lock(mu_);
  // Slot 0, negative slots and slots past the end answer nil rather than failing.
  if (slot < 1 || static_cast<size_t>(slot) > slots_.size()) return Value();
  return slots_[static_cast<size_t>(slot - 1)];
}

void PrintOptions::set(int slot, const Value& value) {
  std::lock_guard lock(mu_);
  if (slot < 1 || static_cast<size_t>(slot) > slots_.size()) return;
  slots_[static_cast<size_t>(slot - 1)] = value;
}

void PrintOptions::setDefault(int slot, const Value& def) {
  std::lock_guard lock(mu_);
  if (slot < 1 || static_cast<size_t>(slot) > slots_.size()) return;
  Value& v = slots_[static_cast<size_t>(slot - 1)];
  // guarded keeps the current value when it is of the kind of `def`. For example, a slot holding 3
  // keeps 3 under the default 4, while a text there becomes 4.
  v = rt::guarded(v, def);
}

int PrintOptions::size() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(slots_.size());
}

void PrintOptions::resize(int n) {
  std::lock_guard lock(mu_);
  // A negative count leaves an empty record; slots added by growing start nil.
  slots_.resize(static_cast<size_t>(n < 0 ? 0 : n));
}

void PrintOptions::update(const std::function<void(Slots&)>& fn) {
  std::lock_guard lock(mu_);
  fn(slots_);
}

// Each shorthand takes the lock once through get(), so two shorthands in a row may see different
// states; update() is for reads that must agree.
double PrintOptions::number(int slot) const {
  const Value v = get(slot);
  return v.isNumber() ? v.number() : 0;
}

std::string PrintOptions::text(int slot) const {
  const Value v = get(slot);
  return v.isText() ? v.text() : std::string();
}

bool PrintOptions::logical(int slot) const { return get(slot).isTrue(); }

Value PrintOptions::accessor(int slot) {
  // A call with no arguments reads the slot; a call with one writes it and answers the value
  // written. `this` is the record from saPrintOptions, which is never destroyed.
  return Value::callable([this, slot](rt::Args& a) {
    if (a.empty()) return get(slot);
    set(slot, a[0]);
    return a[0];
  });
}

std::string PrintOptions::bindingKey(int slot) {
  return "SAPRINTOPTIONS[" + std::to_string(slot) + "]";
}

void PrintOptions::setOutputTemporary(bool temporary) {
  std::lock_guard lock(mu_);
  temporary_ = temporary;
}

bool PrintOptions::outputTemporary() const {
  std::lock_guard lock(mu_);
  return temporary_;
}

void PrintOptions::TEST_reset() {
  std::lock_guard lock(mu_);
  slots_.assign(kPrintOptionSlots, Value());
  temporary_ = false;
}

PrintOptions& saPrintOptions() {
  // Never destroyed, so that a report thread still printing while the program ends finds it.
  static PrintOptions* record = new PrintOptions();
  return *record;
}

void ClearPrintVars(gui::GetList* list) {
  PrintOptions& o = saPrintOptions();
  o.set(kSlotFileName, std::string(kFileNameWidth, ' '));
  o.set(kSlotRecipients, std::string(kFileNameWidth, ' '));
  o.set(kSlotMemo, std::string());
  if (list != nullptr) gui::getRefresh(*list);
}

void prepareLayout(Value& nCopies) {
  PrintOptions& o = saPrintOptions();
  ClearPrintVars();
  o.set(kSlotLayout, 1);
  // A copy count of 2 means landscape with one copy, and 3 means condensed with one copy. Any
  // other count, say 5, keeps layout 1 and 5 copies.
  if (nCopies.isNumber() && nCopies.number() == 2) {
    o.set(kSlotLayout, 2);
    nCopies = Value(1);
  } else if (nCopies.isNumber() && nCopies.number() == 3) {
    o.set(kSlotLayout, 3);
    nCopies = Value(1);
  }
}

void prepareChoices(const Value& cEmail, const Value& nCopies) {
  PrintOptions& o = saPrintOptions();
  o.set(kSlotRecipients, cEmail.isText() ? cEmail : Value(std::string(kRecipientsWidth, ' ')));
  o.resize(kPrintOptionSlots);
  o.set(kSlotCopies, nCopies);
  o.setDefault(kSlotMode, Value(kModeDefaultPrinter));
  o.setDefault(kSlotLayout, Value(1));
  o.setDefault(kSlotFileName, Value(""));
  o.setDefault(kSlotTextFormat, Value(true));
  o.setDefault(kSlotMemo, Value(""));
  o.setDefault(kSlotFont, Value(kDefaultPageFont));
  o.setDefault(kSlotCopies, Value(1));
  // The three text slots are padded under one lock, so no other thread sees some of them padded
  // and others not.
  o.update([](PrintOptions::Slots& s) {
    auto pad = [&s](int slot, size_t width) {
      Value& v = s[static_cast<size_t>(slot - 1)];
      if (v.isText()) v = Value(padRight(v.text(), width));
    };
    pad(kSlotFileName, kFileNameWidth);
    pad(kSlotRecipients, kRecipientsWidth);
    pad(kSlotFont, kFontWidth);
  });
  // Read afresh: a PDF driver installed since the last run preselects PDF at once.
  if (pdfDriverInstalled()) o.set(kSlotTextFormat, false);
}

std::string padRight(std::string_view s, size_t width) {
  // padRight("abc", 5) gives "abc  ", and padRight("abcdef", 5) gives "abcde".
  std::string r(s.substr(0, width));
  r.resize(width, ' ');
  return r;
}

std::string allTrim(std::string_view s) {
  const size_t first = s.find_first_not_of(' ');
  // allTrim("  a b ") gives "a b"; a string of only blanks, or an empty one, gives the empty
  // string.
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

std::string trimRight(std::string_view s) {
  const size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool isBlank(std::string_view s) {
  // The empty string counts as blank.
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace print
