/*
 * Splits the memo at CR LF pairs and wraps each piece into display lines. MemoTrim then drops the
 * blank lines at the end and writes each remaining line between the quote and the end marker,
 * followed by CR LF. textOr reads any argument that is not text as empty text.
 */
#include "memo_trim.h"

namespace ui {

namespace {

bool isBlankChar(char c) { return c == ' ' || c == '\t'; }

// Cuts one line without CR LF into display lines.
void wrapLine(std::string_view line, int width, int tabWidth, std::vector<std::string>* out) {
  size_t i = 0;
  bool first = true;
  // first makes even an empty piece give one empty display line, so blank lines between paragraphs
  // survive.
  while (first || i < line.size()) {
    first = false;
    std::string cur;
    int col = 0;
    size_t blankCut = std::string::npos;  // length of `cur` just after its last blank
    size_t blankNext = 0;                 // where the next line starts when cut there
    bool overflow = false;
    while (i < line.size()) {
      const char c = line[i];
      // A tab fills to the next multiple of tabWidth. With width 4, a tab at column 5 takes 3
      // columns and a tab at column 4 takes all 4.
      const int w = c == '\t' ? tabWidth - col % tabWidth : 1;
      // The character that would pass the width is not consumed, so i still points at it below.
      if (col + w > width) {
        overflow = true;
        break;
      }
      cur.append(static_cast<size_t>(w), c == '\t' ? ' ' : c);
      col += w;
      ++i;
      if (isBlankChar(c)) {
        blankCut = cur.size();
        blankNext = i;
      }
    }
    if (!overflow) {
      out->push_back(std::move(cur));
      break;
    }
    // overflow is set only while i < line.size(), so line[i] is in range here.
    if (isBlankChar(line[i])) {
      // The blank that does not fit ends the line; it is dropped with the break.
      out->push_back(std::move(cur));
      ++i;
    } else if (blankCut != std::string::npos) {
      out->push_back(cur.substr(0, blankCut));
      i = blankNext;
    } else {
      // i is left at the first character that did not fit, so the rest of the word continues on
      // the next line.
      out->push_back(std::move(cur));  // one word wider than the line: cut at the width
    }
  }
}

std::string rtrimBlanks(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

std::string ltrimBlanks(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return std::string(s.substr(i));
}

std::string textOr(const rt::Value& v) { return v.isText() ? v.text() : std::string(); }

}  // namespace

std::vector<std::string> memoLines(std::string_view text, int width, int tabWidth) {
  std::vector<std::string> lines;
  // Widths below 1 are raised to 1, so a non-blank character always fits on an empty line and the
  // loop advances.
  if (width < 1) width = 1;
  if (tabWidth < 1) tabWidth = 1;
  size_t start = 0;
  while (true) {
    const size_t end = text.find("\r\n", start);
    // substr with npos takes the rest of the text, and the last piece is wrapped even when it is
    // empty, so "a\r\n" gives the lines "a" and "".
    wrapLine(text.substr(start, end == std::string_view::npos ? end : end - start), width, tabWidth,
             &lines);
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return lines;
}

std::string MemoTrim(const rt::Value& cMemo, const rt::Value& cQuote, const rt::Value& cEndofLine,
                     const rt::Value& cBlankLine, const rt::Value& lTrim) {
  const std::string quote = textOr(cQuote);
  const std::string endOfLine = textOr(cEndofLine);
  const std::string blankLine = textOr(cBlankLine);
  const bool trimLeading = lTrim.isTrue();

  const std::vector<std::string> lines = memoLines(textOr(cMemo));
  size_t last = lines.size();
  while (last > 0 && rtrimBlanks(lines[last - 1]).empty()) --last;

  std::string result;
  for (size_t i = 0; i < last; ++i) {
    std::string line = rtrimBlanks(lines[i]);
    if (trimLeading) line = ltrimBlanks(line);
    // A blank line inside the memo still gets the quote and end marker around cBlankLine.
    if (line.empty()) line = blankLine;
    result += quote;
    result += line;
    result += endOfLine;
    result += "\r\n";
  }
  return result;
}

}  // namespace ui
