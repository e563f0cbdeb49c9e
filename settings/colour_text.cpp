/*
 * Parses a colour text written in list-literal form into a runtime array value. colourList runs a
 * Reader over the whole text and, when parsing fails or text is left over, raises a syntax error
 * that carries the text. The Reader's methods call one another recursively: readList handles
 * braces, readItems handles comma-separated elements, and readItem handles a single element, which
 * may be nil, a quoted string, the word NIL, a number or a nested list.
 */
#include "colour_text.h"

#include <cctype>
#include <charconv>
#include <string>

#include "runtime/error.h"

namespace settings {

namespace {

using rt::Value;

// A recursive reader of the list literal. Depth is bounded so that a hostile text cannot
// exhaust the stack.
class Reader {
 public:
  // Keeps a view of the text, not a copy, so the text must outlive the reader.
  explicit Reader(std::string_view text) : s_(text) {}

  bool readWhole(Value* out) {
    skipBlanks();
    if (peek() == '{') {
      // A text opening with a brace is read as one list. Anything else is read as bare
      // comma-separated items up to the end, so "1,15" and "{1,15}" both give {1, 15}.
      if (!readList(out, 0)) return false;
    } else if (!readItems(out, 0, /*closing=*/'\0')) {
      return false;
    }
    skipBlanks();
    // Fails when anything other than blanks follows the parsed value, as in "{1} 2".
    return pos_ == s_.size();
  }

 private:
  static constexpr int kMaxDepth = 16;

  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  void skipBlanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }

  bool readList(Value* out, int depth) {
    // A text opening with a brace starts at depth 0, so seventeen nested levels pass and an
    // eighteenth fails.
    if (depth > kMaxDepth) return false;
    ++pos_;  // '{'
    if (!readItems(out, depth, '}')) return false;
    if (peek() != '}') return false;
    ++pos_;
    return true;
  }

  // Elements separated by commas, up to `closing` (or the end of the text when it is '\0').
  bool readItems(Value* out, int depth, char closing) {
    rt::Array items;
    skipBlanks();
    // An empty list such as "{}", or an empty or all-blank text, gives an empty array.
    if (peek() == closing) {
      *out = Value::array();
      return true;
    }
    for (;;) {
      Value item;
      if (!readItem(&item, depth)) return false;
      items.push_back(item);
      skipBlanks();
      // A comma is always followed by another element. A trailing comma therefore adds a nil:
      // "{1,}" gives {1, NIL}.
      if (peek() != ',') break;
      ++pos_;
    }
    *out = Value::array(std::move(items));
    return true;
  }

  bool readItem(Value* out, int depth) {
    skipBlanks();
    const char c = peek();
    // A missing element is nil, so "1,,2" gives {1, NIL, 2}.
    if (c == ',' || c == '}' || c == '\0') {  // left out
      *out = Value();
      return true;
    }
    if (c == '{') return readList(out, depth + 1);
    if (c == '"' || c == '\'') {
      // The string ends at the next quote of the same kind, with no escapes. A string with no
      // closing quote fails.
      const size_t end = s_.find(c, pos_ + 1);
      if (end == std::string_view::npos) return false;
      *out = Value(s_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return true;
    }
    if (std::isalpha(static_cast<unsigned char>(c))) {
      size_t end = pos_;
      while (end < s_.size() && std::isalnum(static_cast<unsigned char>(s_[end]))) ++end;
      std::string word(s_.substr(pos_, end - pos_));
      for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // Of all words, only NIL in any letter case is accepted; any other word fails the parse.
      if (word != "NIL") return false;
      pos_ = end;
      *out = Value();
      return true;
    }
    size_t start = pos_;
    // std::from_chars does not accept a leading '+', so it is stepped over. A leading '-' is left
    // to from_chars.
    if (peek() == '+') ++start;
    double n = 0;
    const auto r = std::from_chars(s_.data() + start, s_.data() + s_.size(), n);
    // Fails when no number can be read at this point.
    if (r.ec != std::errc()) return false;
    pos_ = static_cast<size_t>(r.ptr - s_.data());
    *out = Value(n);
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

Value colourList(std::string_view text) {
  Value out;
  Reader reader(text);
  // A parse failure raises the error through the runtime's handler, with the full text in the
  // description.
  if (!reader.readWhole(&out)) {
    rt::Error e;
    e.genCode = rt::kErrSyntax;
    e.subsystem = "BASE";
    e.operation = "&";
    e.description = "Syntax error in colour text: " + std::string(text);
    rt::raiseError(e);
  }
  return out;
}

}  // namespace settings
