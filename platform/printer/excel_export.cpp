// The spreadsheet export (dcArray2Excel) through libxlsxwriter.
#include <algorithm>
#include <cctype>
#include <memory>
#include <system_error>
#include <unistd.h>

#include <xlsxwriter.h>

#include "printer/host_path.h"
#include "printer/job_route.h"
#include "printer/page_grid.h"
#include "printer/printer.h"

namespace printer {

namespace {

// Bounds for an auto-fitted column. The measured width plus one is clamped to this range.
constexpr double kMinColumnWidth = 8;
constexpr double kMaxColumnWidth = 80;

// Case-insensitive, so "REPORT.XLS" matches as well as "report.xls".
bool endsWithXls(const std::string& name) {
  if (name.size() < 4) return false;
  return equalsNoCase(std::string_view(name).substr(name.size() - 4), ".xls");
}

// Every element an array of arrays: sheets of rows. Otherwise the value is one sheet of rows.
bool isListOfSheets(const rt::Value& v) {
  // An empty array is not a list of sheets and is written as one empty sheet. A sheet whose row
  // list is empty still counts as a sheet.
  if (!v.isArray() || v.arr().empty()) return false;
  for (const rt::Value& sheet : v.arr()) {
    if (!sheet.isArray()) return false;
    for (const rt::Value& row : sheet.arr()) {
      if (!row.isArray()) return false;
    }
  }
  return true;
}

// Deleter for the workbook handle. Closing the workbook is what writes the file, so even an early
// reset produces a file on disk.
struct WorkbookCloser {
  void operator()(lxw_workbook* wb) const {
    if (wb != nullptr) workbook_close(wb);
  }
};

class SheetWriter {
 public:
  SheetWriter(lxw_workbook* wb, lxw_format* dateFormat, bool autoFit)
      : wb_(wb), dateFormat_(dateFormat), autoFit_(autoFit) {}

  dbe::Status begin(const std::string& display) {
    // Sizes the previous sheet's columns before its handle is replaced, because widths_ is cleared
    // just below. Sheets are named Sheet1, Sheet2 and so on.
    fitColumns();
    ++sheetNo_;
    sheet_ = workbook_add_worksheet(wb_, ("Sheet" + std::to_string(sheetNo_)).c_str());
    if (sheet_ == nullptr) return dbe::Status::ioError(display, "add sheet", 0, "sheet not added");
    row_ = 0;
    widths_.clear();
    return dbe::Status::ok();
  }

  dbe::Status writeRow(const rt::Value& row, const std::string& display) {
    // A row that is not an array writes no cells but still takes up a row.
    if (row_ >= LXW_ROW_MAX) return dbe::Status::full(display, "more rows than a sheet can hold");
    lxw_col_t col = 0;
    const rt::Array empty;
    for (const rt::Value& cell : row.isArray() ? row.arr() : empty) {
      if (col >= LXW_COL_MAX)
        return dbe::Status::full(display, "more columns than a sheet can hold");
      lxw_error err = LXW_NO_ERROR;
      double width = 0;
      switch (cell.kind()) {
        case rt::Value::Kind::kText: {
          // The width comes from the byte length of the raw text. A cell whose drawn text is empty
          // is left blank but still widens its column.
          const std::string text = drawnText(cell.text());
          if (!text.empty()) err = worksheet_write_string(sheet_, row_, col, text.c_str(), nullptr);
          width = static_cast<double>(cell.text().size());
          break;
        }
        case rt::Value::Kind::kNumber:
          err = worksheet_write_number(sheet_, row_, col, cell.number(), nullptr);
          width = 10;
          break;
        case rt::Value::Kind::kLogical:
          err = worksheet_write_boolean(sheet_, row_, col, cell.logical() ? 1 : 0, nullptr);
          width = 5;
          break;
        // An empty date leaves the cell blank with width 0. Other kinds also leave a blank cell,
        // and the column still advances.
        case rt::Value::Kind::kDate:
          if (!cell.date().isEmpty()) {
            lxw_datetime dt{};
            cell.date().toYmd(&dt.year, &dt.month, &dt.day);
            err = worksheet_write_datetime(sheet_, row_, col, &dt, dateFormat_);
            width = 10;
          }
          break;
        default:
          break;
      }
      if (err != LXW_NO_ERROR) {
        return dbe::Status::ioError(display, "write cell", 0, lxw_strerror(err));
      }
      if (widths_.size() <= col) widths_.resize(col + 1, 0);
      widths_[col] = std::max(widths_[col], width);
      ++col;
    }
    ++row_;
    return dbe::Status::ok();
  }

  void fitColumns() {
    if (sheet_ == nullptr || !autoFit_) return;
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      // For example, a 3-byte text gives 3 + 1 = 4, which is raised to 8, and 100 bytes gives 101,
      // which is lowered to 80. Only columns that received cells are set.
      const double w = std::clamp(widths_[c] + 1, kMinColumnWidth, kMaxColumnWidth);
      worksheet_set_column(sheet_, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), w,
                           nullptr);
    }
  }

 private:
  lxw_workbook* wb_;
  lxw_format* dateFormat_;
  bool autoFit_;
  lxw_worksheet* sheet_ = nullptr;
  int sheetNo_ = 0;
  lxw_row_t row_ = 0;
  std::vector<double> widths_;
};

}  // namespace

dbe::Status dcArray2Excel(std::string& fileName, const rt::Value& sheets, bool combine,
                          bool autoFit) {
  std::string name = trimmed(fileName);
  if (name.empty()) return dbe::Status::invalidArgument("no file name for the spreadsheet");
  if (!sheets.isArray()) {
    return dbe::Status::invalidArgument("the spreadsheet data is not an array", name);
  }
  // The lowercase or uppercase "x" follows the case of the last letter. The completed name is
  // written back to fileName even if the export later fails.
  if (endsWithXls(name)) name += (name.back() == 'S' ? "X" : "x");
  fileName = name;

  auto host = hostPath(name, /*mustExist=*/false);
  if (!host.isOk()) return host.status();

  // The workbook is written under a temporary name beside the target and renamed over it once
  // complete, so that a failed export leaves no broken workbook and an older one stays.
  std::string tmpl = tempPatternBeside(host.value());
  // The descriptor is closed at once because libxlsxwriter opens the file again by name.
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    const int err = errno;
    return dbe::Status::ioError(name, "create", err, std::generic_category().message(err));
  }
  ::close(fd);
  // Removal errors are ignored. A leftover temporary file is hidden by its leading dot.
  const auto dropTemp = [&] {
    std::error_code ec;
    std::filesystem::remove(tmpl, ec);
  };

  lxw_workbook_options options{};
  options.constant_memory = 1;  // rows go to disk as they are written
  std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new_opt(tmpl.c_str(), &options));
  if (!wb) {
    dropTemp();
    return dbe::Status::ioError(name, "create", 0, "the workbook could not be created");
  }
  lxw_format* dateFormat = workbook_add_format(wb.get());
  format_set_num_format(dateFormat, "mm/dd/yyyy");
  SheetWriter writer(wb.get(), dateFormat, autoFit);

  dbe::Status st;
  const auto writeSheetRows = [&](const rt::Value& rows) {
    for (const rt::Value& row : rows.arr()) {
      st = writer.writeRow(row, name);
      if (!st.isOk()) return;
    }
  };
  if (isListOfSheets(sheets)) {
    bool first = true;
    for (const rt::Value& sheet : sheets.arr()) {
      // With combine, only the first sheet starts a worksheet, and later sheets append their rows
      // after it, still counting toward the row limit.
      if (first || !combine) st = writer.begin(name);
      first = false;
      if (st.isOk()) writeSheetRows(sheet);
      if (!st.isOk()) break;
    }
  } else {
    st = writer.begin(name);
    if (st.isOk()) writeSheetRows(sheets);
  }
  // The last sheet has no following begin call, so its columns are sized here.
  if (st.isOk()) writer.fitColumns();
  if (!st.isOk()) {
    // Closes the workbook, which writes the temporary file, before that file is removed.
    wb.reset();
    dropTemp();
    return st;
  }
  // The handle is released first so the deleter does not close it a second time.
  const lxw_error err = workbook_close(wb.release());
  if (err != LXW_NO_ERROR) {
    dropTemp();
    return dbe::Status::ioError(name, "write", 0, lxw_strerror(err));
  }
  // mkstemp made the file readable by its owner only; a report file is readable by all.
  std::error_code ec;
  std::filesystem::permissions(tmpl, std::filesystem::perms(0644), ec);
  // The rename replaces any existing target. Because rename resets ec, a failure to change
  // permissions is not reported.
  std::filesystem::rename(tmpl, host.value(), ec);
  if (ec) {
    dropTemp();
    return dbe::Status::ioError(name, "rename", ec.value(), ec.message());
  }
  return dbe::Status::ok();
}

}  // namespace printer
