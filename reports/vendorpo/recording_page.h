// RecordingPage: a page grid for tests of the Vendor list. It records every item with its page,
// font and alignment, and renders the pages as the plain-text output does: each page's rows from
// row 0 to the last row holding text, trailing blanks removed, LF line ends, a line holding one
// form feed between pages; a left item starts at its column, a right-aligned item ends at its
// column, a centred item starts at column - length / 2; what lies left of column 0 is dropped; a
// later item overwrites an earlier one where they overlap.
//
// Test-only. Thread safety: none.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "page_target.h"

namespace vendorpo {

struct RecordedItem {
  int page = 0;  // 0-based
  int row = 0;
  int column = 0;
  std::string text;
  printer::Align align = printer::Align::kLeft;
  std::string font;
};

class RecordingPage : public PageTarget {
 public:
  void atSay(int row, int column, std::string_view text, printer::Align align) override {
    if (!ok()) return;
    items_.push_back({page_, row, column, std::string(text), align, font_});
    if (stopAfter_ >= 0 && static_cast<long>(items_.size()) >= stopAfter_) stopped_ = true;
  }
  void setFont(std::string_view font) override { font_ = std::string(font); }
  void eject() override { ++page_; }
  bool ok() const override { return !stopped_; }

  // The job stops (as a user's Stop does) once `n` items are placed.
  void stopAfterItems(long n) { stopAfter_ = n; }

  const std::vector<RecordedItem>& items() const { return items_; }
  int pageCount() const { return items_.empty() ? 0 : page_ + 1; }

  // The items of one row of one page.
  std::vector<RecordedItem> row(int page, int r) const {
    std::vector<RecordedItem> out;
    for (const RecordedItem& i : items_) {
      if (i.page == page && i.row == r) out.push_back(i);
    }
    return out;
  }

  std::string text() const {
    std::map<int, std::map<int, std::string>> pages;  // page -> row -> line
    for (const RecordedItem& i : items_) {
      std::string& line = pages[i.page][i.row];
      int start = i.column;
      const int len = static_cast<int>(i.text.size());
      if (i.align == printer::Align::kRight) start = i.column - len + 1;
      if (i.align == printer::Align::kCenter) start = i.column - len / 2;
      for (int k = 0; k < len; ++k) {
        const int c = start + k;
        if (c < 0) continue;
        if (static_cast<int>(line.size()) <= c) line.resize(static_cast<size_t>(c) + 1, ' ');
        line[static_cast<size_t>(c)] = i.text[static_cast<size_t>(k)];
      }
    }
    std::string out;
    for (int p = 0; p <= page_; ++p) {
      if (p > 0) out += "\f\n";
      const auto& rows = pages[p];
      const int last = rows.empty() ? -1 : rows.rbegin()->first;
      for (int r = 0; r <= last; ++r) {
        auto it = rows.find(r);
        std::string line = it == rows.end() ? std::string() : it->second;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
      }
    }
    return out;
  }

 private:
  std::vector<RecordedItem> items_;
  std::string font_;
  int page_ = 0;
  long stopAfter_ = -1;
  bool stopped_ = false;
};

}  // namespace vendorpo
