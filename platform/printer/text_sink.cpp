/*
 * Turns a job's pages into plain text and writes them safely to a file. pageLines lays out a
 * page's items on a grid of strings, clipped to fixed bounds. open creates a temporary file, and
 * writePage appends each page's lines with a separator. finish flushes, syncs, closes and renames
 * the file over the target. failed_ and finished_ are shared by all methods, and any failure, or
 * destruction before finish, removes the temporary file.
 */
#include "printer/text_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include "printer/job_route.h"
#include "printer/page_grid.h"

namespace printer {

namespace {

// Rows and columns past these are not written: a stray item at row 1e9 must not make a
// gigabyte of blank lines.
constexpr int kMaxTextRow = 32767;
constexpr int kMaxTextColumn = 32767;

}  // namespace

std::vector<std::string> pageLines(const Page& page) {
  std::vector<std::string> lines;
  for (const TextItem& item : page.items) {
    // Items with a negative row, a row past the limit, or empty text are skipped.
    if (item.row < 0 || item.row > kMaxTextRow || item.text.empty()) continue;
    const int length = static_cast<int>(std::min<std::size_t>(item.text.size(), kMaxTextColumn));
    // A start left of column 0 clips the text on the left. For example, start -2 with "12345"
    // gives skip 2 and writes "345" at column 0.
    int start = textStartColumn(item.column, length, item.align);
    int skip = 0;
    if (start < 0) {
      skip = -start;
      start = 0;
    }
    // Nothing is drawn when the text lies wholly left of column 0 or starts past the last column.
    if (skip >= length || start > kMaxTextColumn) continue;
    // The count stops at column kMaxTextColumn inclusive. For example, start 32760 with length 20
    // gives count 8.
    const int count = std::min(length - skip, kMaxTextColumn - start + 1);
    if (static_cast<std::size_t>(item.row) >= lines.size()) lines.resize(item.row + 1);
    std::string& line = lines[item.row];
    // Lines are padded with spaces, and replace then overwrites, so a later item wins where items
    // overlap.
    if (line.size() < static_cast<std::size_t>(start + count)) line.resize(start + count, ' ');
    line.replace(start, count, item.text, skip, count);
  }
  for (std::string& line : lines) {
    // Trailing spaces are cut, so an all-blank line becomes empty. Empty lines at the end are then
    // dropped, and a page without text gives no lines.
    const auto end = line.find_last_not_of(' ');
    line.erase(end == std::string::npos ? 0 : end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

dbe::Result<std::unique_ptr<PageSink>> TextSink::open(const std::filesystem::path& target,
                                                      std::string displayName) {
  // The temporary file sits beside the target so the final rename stays on the same file system.
  std::string tmpl = tempPatternBeside(target);
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) {
    const int err = errno;
    return dbe::Status::ioError(displayName, "create", err, std::generic_category().message(err));
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    const int err = errno;
    ::close(fd);
    std::error_code ec;
    std::filesystem::remove(tmpl, ec);
    return dbe::Status::ioError(displayName, "create", err, std::generic_category().message(err));
  }
  return std::unique_ptr<PageSink>(new TextSink(target, tmpl, f, std::move(displayName)));
}

TextSink::TextSink(std::filesystem::path target, std::filesystem::path temp, std::FILE* f,
                   std::string displayName)
    : target_(std::move(target)),
      temp_(std::move(temp)),
      file_(f),
      displayName_(std::move(displayName)) {}

TextSink::~TextSink() {
  // A sink destroyed without finish removes its temporary file, and the target stays as it was.
  if (!finished_) discard();
}

void TextSink::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code ec;
  std::filesystem::remove(temp_, ec);
}

dbe::Status TextSink::writeBytes(const std::string& bytes) {
  if (bytes.empty()) return dbe::Status::ok();
  // A short write sets failed_, so every later writePage and finish reports an error.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    const int err = errno;
    failed_ = true;
    if (err == ENOSPC) return dbe::Status::full(displayName_, "the disk is full", err);
    return dbe::Status::ioError(displayName_, "write", err, std::generic_category().message(err));
  }
  return dbe::Status::ok();
}

dbe::Status TextSink::writePage(const Page& page) {
  if (failed_ || file_ == nullptr) {
    return dbe::Status::ioError(displayName_, "write", 0, "the file was not written");
  }
  std::string out;
  // Each page after the first starts with a form-feed line, so the second page's text begins
  // "\f\n".
  if (!firstPage_) out += "\f\n";
  firstPage_ = false;
  for (const std::string& line : pageLines(page)) {
    out += line;
    out += '\n';
  }
  return writeBytes(out);
}

dbe::Status TextSink::finish() {
  if (finished_) return dbe::Status::ok();
  finished_ = true;
  if (failed_) {
    discard();
    return dbe::Status::ioError(displayName_, "write", 0, "the file was not written");
  }
  int err = 0;
  // fsync puts the data on disk before it replaces the target. The first errno seen is the one
  // kept.
  if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) err = errno;
  if (std::fclose(file_) != 0 && err == 0) err = errno;
  file_ = nullptr;
  if (err != 0) {
    discard();
    if (err == ENOSPC) return dbe::Status::full(displayName_, "the disk is full", err);
    return dbe::Status::ioError(displayName_, "write", err, std::generic_category().message(err));
  }
  // mkstemp made the file readable by its owner only; a report file is readable by all.
  std::error_code ec;
  std::filesystem::permissions(temp_, std::filesystem::perms(0644), ec);
  // On POSIX, rename replaces an existing target in one step.
  std::filesystem::rename(temp_, target_, ec);
  if (ec) {
    discard();
    return dbe::Status::ioError(displayName_, "rename", ec.value(), ec.message());
  }
  return dbe::Status::ok();
}

}  // namespace printer
