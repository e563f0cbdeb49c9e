// TextSink: the plain text output of a job.
//
// Each page is written as its grid rows from row 0 to the last row holding text, without
// trailing blanks, with LF line ends; a line holding one form feed separates two pages. Items
// are placed by textStartColumn (page_grid.h); a later item overwrites what an earlier one put
// in the same positions; characters left of column 0 are dropped. The bytes are the table code
// page's, unchanged.
//
// The file is written under a temporary name beside the target and renamed over it when the job
// finishes, so that a job that fails (a full disk) leaves no half-written file and an older
// file of that name stays as it was.
//
// Thread safety: one thread per sink.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "printer/print_services.h"

namespace printer {

// The text lines of one page (without line ends).
std::vector<std::string> pageLines(const Page& page);

class TextSink : public PageSink {
 public:
  // Opens the temporary file beside `target`; `displayName` names the file in errors.
  static dbe::Result<std::unique_ptr<PageSink>> open(const std::filesystem::path& target,
                                                     std::string displayName);
  ~TextSink() override;

  dbe::Status writePage(const Page& page) override;
  dbe::Status finish() override;

 private:
  TextSink(std::filesystem::path target, std::filesystem::path temp, std::FILE* f,
           std::string displayName);
  dbe::Status writeBytes(const std::string& bytes);
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::FILE* file_;
  std::string displayName_;
  bool firstPage_ = true;
  bool failed_ = false;
  bool finished_ = false;
};

}  // namespace printer
