// Test helpers of the print layer: a temporary directory, the scripted dialog backend (so that
// alerts are logged, not shown), fake print services that record what reached them, and a way
// to run a readback program nobody here wrote.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "gui/backend.h"
#include "gui/scripted_backend.h"
#include "printer/print_services.h"
#include "printer/printer.h"

namespace printer::test {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command and returns its standard output (and its exit status through `status`).
inline std::string runCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  // When popen fails, the empty string comes back and `status` is left untouched.
  FILE* f = ::popen(command.c_str(), "r");
  if (f == nullptr) return out;
  std::array<char, 4096> buf{};
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
  // pclose gives a wait status (decoded with WEXITSTATUS), or -1 on failure, not the bare exit
  // code.
  const int rc = ::pclose(f);
  if (status != nullptr) *status = rc;
  return out;
}

// Single quotes make the shell take a path with spaces as one word in runCommand's command.
inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Makes a fresh directory unique to one fixture and deletes it with all its contents on
// destruction.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "printer_test_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place; when it fails, root_ stays empty and operator/ yields
    // relative paths.
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, and an empty root_ skips
    // removal.
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  // Copying is forbidden: two copies would both delete the same directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(std::string_view rel) const { return root_ / rel; }

 private:
  std::filesystem::path root_;
};

// What the fake services saw.
struct FakeLog {
  // The log is shared by shared_ptr with every sink, preview and progress handle the services hand
  // out, so counts outlive those objects; their methods take mu.
  std::mutex mu;
  // FakePreview::run overwrites this with the previewed pages, so after a preview it no longer
  // holds sink writes.
  std::vector<Page> pagesWritten;
  int finishes = 0;
  int previewRuns = 0;
  int previewShownAt = 0;
  int progressOpened = 0;
  // Raised by openProgress and lowered by each FakeProgress destructor; 0 at the end means every
  // progress handle was destroyed.
  int progressOpen = 0;
  // Overwritten by each openProgress; a test calls it to act as the user pressing Stop.
  std::function<void()> stop;  // the progress window's Stop button
  std::vector<std::string> opened;
  std::vector<std::string> pdfShown;  // titles
};

class FakeSink : public PageSink {
 public:
  FakeSink(std::shared_ptr<FakeLog> log, int failAtPage)
      : log_(std::move(log)), failAtPage_(failAtPage) {}
  dbe::Status writePage(const Page& page) override {
    std::lock_guard lock(log_->mu);
    // Example: with failAtPage_ 3, pages 1 and 2 are stored; the third write fails unrecorded, and
    // since the size stays 2, every later write fails too. With 0, the test never matches.
    if (static_cast<int>(log_->pagesWritten.size()) + 1 == failAtPage_) {
      return dbe::Status::full("C:\\OUT.PDF", "the disk is full", 28);
    }
    log_->pagesWritten.push_back(page);
    return dbe::Status::ok();
  }
  // Counts calls only; this fake finish never fails.
  dbe::Status finish() override {
    std::lock_guard lock(log_->mu);
    ++log_->finishes;
    return dbe::Status::ok();
  }

 private:
  std::shared_ptr<FakeLog> log_;
  int failAtPage_;
};

class FakeWindow : public PreviewWindow {
 public:
  bool isVisible() const override { return false; }
  void setFrameState(int state) override { frame = state; }
  // Holds the last state set; starting at 1 lets a test see whether the code changed it.
  int frame = 1;
};
class FakeButton : public PreviewButton {
 public:
  int nShortCut() const override { return key; }
  void setShortCut(int k) override { key = k; }
  // Starts at kKeyAltO so a test can check that the shortcut is changed or put back.
  int key = kKeyAltO;
};

class FakePreview : public PreviewSession {
 public:
  FakePreview(std::shared_ptr<FakeLog> log, Outcome outcome)
      : log_(std::move(log)), outcome_(outcome) {}
  // The same window and button come back on every call, so changes made through them persist for
  // the session.
  std::shared_ptr<PreviewWindow> window() override { return window_; }
  std::shared_ptr<PreviewButton> okButton() override { return button_; }
  // Shows nothing: counts the run, notes the page it opened at and answers the outcome fixed when
  // the session was opened.
  Outcome run(const std::vector<Page>& pages, int currentPage) override {
    std::lock_guard lock(log_->mu);
    ++log_->previewRuns;
    log_->previewShownAt = currentPage;
    log_->pagesWritten = pages;
    return outcome_;
  }

 private:
  std::shared_ptr<FakeLog> log_;
  Outcome outcome_;
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>();
  std::shared_ptr<FakeButton> button_ = std::make_shared<FakeButton>();
};

class FakeProgress : public ProgressHandle {
 public:
  explicit FakeProgress(std::shared_ptr<FakeLog> log) : log_(std::move(log)) {}
  // Pairs with the increment in openProgress, so destroying the handle counts as closing the
  // window.
  ~FakeProgress() override {
    std::lock_guard lock(log_->mu);
    --log_->progressOpen;
  }

 private:
  std::shared_ptr<FakeLog> log_;
};

// Its public fields are settings a test changes before running the code under test, and records it
// reads afterwards.
class FakeServices : public PrintServices {
 public:
  std::shared_ptr<FakeLog> log = std::make_shared<FakeLog>();
  std::vector<std::string> printers = {"HP LaserJet", "Accounting"};
  std::string defaultName = "HP LaserJet";
  int failAtPage = 0;  // a sink whose n-th page write fails (0: none)
  bool cancelPrinterDialog = false;
  PreviewSession::Outcome previewOutcome = PreviewSession::Outcome::kOk;
  // Each openDrawSink call appends its target and file here in order, cancelled dialogs included.
  std::vector<DrawTarget> targets;
  std::vector<std::filesystem::path> files;

  std::vector<std::string> systemPrinters() override { return printers; }
  std::string defaultPrinter() override { return defaultName; }
  dbe::Result<std::unique_ptr<PageSink>> openDrawSink(DrawTarget target,
                                                      const std::filesystem::path& file,
                                                      const JobSettings&) override {
    targets.push_back(target);
    files.push_back(file);
    // Mimics the user cancelling the printer dialog: a successful result with a null sink.
    if (target == DrawTarget::kChoosePrinter && cancelPrinterDialog) {
      return std::unique_ptr<PageSink>();
    }
    // failAtPage is copied when the sink opens, so changing it later affects only sinks opened
    // afterwards.
    return std::unique_ptr<PageSink>(new FakeSink(log, failAtPage));
  }
  std::unique_ptr<PreviewSession> openPreview(const JobSettings&) override {
    return std::make_unique<FakePreview>(log, previewOutcome);
  }
  std::unique_ptr<ProgressHandle> openProgress(const std::string&, const std::string&,
                                               std::function<void()> onStop) override {
    std::lock_guard lock(log->mu);
    ++log->progressOpened;
    ++log->progressOpen;
    log->stop = std::move(onStop);
    return std::make_unique<FakeProgress>(log);
  }
  // Records the title and reports success without showing anything.
  bool showPdf(const std::string&, const std::string& title, bool) override {
    log->pdfShown.push_back(title);
    return true;
  }
  bool openExternally(const std::string& what) override {
    log->opened.push_back(what);
    return true;
  }
  // Both clipboard calls succeed and do nothing.
  bool screenToClipboard() override { return true; }
  bool printClipboard(bool) override { return true; }
};

// Puts fake services and a scripted dialog backend in force for one test.
class PrinterTest : public ::testing::Test {
 protected:
  // Every replaced global is remembered so TearDown can put it back.
  void SetUp() override {
    script_ = std::make_shared<gui::ScriptedBackend>();
    previousBackend_ = gui::setBackend(script_);
    services_ = std::make_shared<FakeServices>();
    previousServices_ = setPrintServices(services_);
    // The printer list source is cleared for the test and the previous one kept.
    previousList_ = setPrinterListSource(nullptr);
  }
  void TearDown() override {
    // Runs first, while the fake services and scripted backend are still installed; restoration
    // then goes in the reverse order of SetUp.
    dcPrinterObject(nullptr, /*release=*/true);
    setPrinterListSource(previousList_);
    setPrintServices(previousServices_);
    gui::setBackend(previousBackend_);
  }
  // The texts of the alerts shown so far, one per alert, lines joined by '|'.
  std::vector<std::string> alerts() const {
    std::vector<std::string> out;
    for (const gui::ShownMessage& m : script_->messages()) {
      std::string s;
      // Example: an alert with the lines "Error" and "Disk full" becomes "Error|Disk full".
      for (const std::string& l : m.lines) s += (s.empty() ? "" : "|") + l;
      out.push_back(s);
    }
    return out;
  }
  // A to-file job: plain text picks the "TextFile" printer, otherwise the drawn PDF printer name;
  // outFile is the given path.
  JobSettings fileJob(const std::filesystem::path& file, bool text) const {
    JobSettings s;
    s.printerName = text ? "TextFile" : "Win2PDF";
    s.plainText = text;
    s.toFile = true;
    s.outFile = file.string();
    s.title = "Print Job: test";
    return s;
  }

  // Built with each fixture and removed when the fixture is destroyed, after TearDown.
  TempDir dir_;
  std::shared_ptr<gui::ScriptedBackend> script_;
  std::shared_ptr<gui::Backend> previousBackend_;
  std::shared_ptr<FakeServices> services_;
  std::shared_ptr<PrintServices> previousServices_;
  PrinterListSource previousList_;
};

}  // namespace printer::test
