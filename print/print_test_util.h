// Test helpers of the print output module: a fresh print options record, a scripted user, a
// fixed printer list and clock, the session-wide variables PrintOn reads, and drive C: mapped
// to a temporary directory with the data directory \vadnorel in it.
//
// Test-only. Thread safety: none; a test sets up before it starts threads.
#pragma once

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "files/file_system.h"
#include "files/temp_tree.h"
#include "gui/backend.h"
#include "gui/scripted_backend.h"
#include "print/print_options.h"
#include "print/print_routines.h"
#include "print/printer_names.h"
#include "printer/print_services.h"
#include "printer/printer.h"
#include "runtime/clock.h"
#include "runtime/keys.h"
#include "runtime/variables.h"

namespace print {

// 9 March 2016, 14:05.
inline constexpr rt::LocalTime kFixedNow{2016, 3, 9, 14, 5, 0};

// Drive C: of the process's path settings on a fresh temporary directory holding \vadnorel,
// the default directory; the previous settings come back when it is destroyed.
class PrintDrive {
 public:
  PrintDrive() {
    files::FileSystem& fs = files::FileSystem::process();
    savedMounts_ = fs.mounts();
    savedDrive_ = fs.currentDrive();
    savedDefault_ = fs.defaultDirectory();
    tree_.dir("vadnorel");
    EXPECT_TRUE(fs.mapDrive('C', tree_.root()).isOk());
    EXPECT_TRUE(fs.setCurrentDrive('C').isOk());
    EXPECT_TRUE(fs.setDefaultDirectory("\\vadnorel").isOk());
  }
  ~PrintDrive() {
    files::FileSystem& fs = files::FileSystem::process();
    fs.setMounts(savedMounts_);
    (void)fs.setCurrentDrive(savedDrive_);
    (void)fs.setDefaultDirectory(savedDefault_);
  }
  PrintDrive(const PrintDrive&) = delete;
  PrintDrive& operator=(const PrintDrive&) = delete;

  std::filesystem::path dir() const { return tree_.root() / "vadnorel"; }
  void file(const std::string& name, const std::string& content = "old") const {
    tree_.file("vadnorel/" + name, content);
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir() / name); }
  std::string read(const std::string& name) const {
    std::ifstream in(dir() / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  files::TempTree tree_;
  files::MountTable savedMounts_;
  char savedDrive_ = 'C';
  std::string savedDefault_;
};

// Print services that draw nothing: a PDF or printer job writes the texts of its pages, one
// line per item, into its file (a printer job into nothing); the preview and the PDF viewer
// answer as the test says and record how they were asked.
class FakePrintServices : public printer::PrintServices {
 public:
  struct Preview : printer::PreviewWindow {
    bool visible = false;
    int frameState = 1;
    bool isVisible() const override { return visible; }
    void setFrameState(int state) override { frameState = state; }
  };
  struct OkButton : printer::PreviewButton {
    int key = 0;
    std::vector<int> boundAgain;
    int nShortCut() const override { return key; }
    void setShortCut(int code) override { boundAgain.push_back(code); }
  };
  struct PdfShown {
    std::string title;
    bool okCancel = false;
    size_t bytes = 0;
  };

  // What the test sets.
  std::vector<std::string> systemList;
  bool cancelPrinterDialog = false;
  bool previewCancelled = false;
  bool viewerAnswer = true;
  std::shared_ptr<Preview> preview = std::make_shared<Preview>();
  std::shared_ptr<OkButton> okButton = std::make_shared<OkButton>();

  // What reached the services. A PDF file holds "%PDF-1.4", then a line per item.
  std::vector<std::string> drawn;  // "pdf <host file>", "default", "named", "choose"
  int printedPages = 0;
  int previewCurrentPage = 0;
  size_t previewPages = 0;
  std::vector<PdfShown> pdfs;
  std::vector<std::string> opened;

  std::vector<std::string> systemPrinters() override { return systemList; }
  std::string defaultPrinter() override { return systemList.empty() ? "" : systemList.front(); }

  dbe::Result<std::unique_ptr<printer::PageSink>> openDrawSink(
      printer::DrawTarget target, const std::filesystem::path& file,
      const printer::JobSettings&) override {
    std::lock_guard lock(mu_);
    switch (target) {
      case printer::DrawTarget::kPdfFile:
        drawn.push_back("pdf " + file.string());
        break;
      case printer::DrawTarget::kNamedPrinter:
        drawn.push_back("named");
        break;
      case printer::DrawTarget::kDefaultPrinter:
        drawn.push_back("default");
        break;
      case printer::DrawTarget::kChoosePrinter:
        drawn.push_back("choose");
        if (cancelPrinterDialog) return std::unique_ptr<printer::PageSink>();
        break;
    }
    auto sink = std::make_unique<Sink>(this, file);
    if (target == printer::DrawTarget::kPdfFile) sink->text = "%PDF-1.4\n";
    return std::unique_ptr<printer::PageSink>(std::move(sink));
  }
  std::unique_ptr<printer::PreviewSession> openPreview(const printer::JobSettings&) override {
    return std::make_unique<Session>(this);
  }
  std::unique_ptr<printer::ProgressHandle> openProgress(const std::string&, const std::string&,
                                                        std::function<void()>) override {
    return std::make_unique<printer::ProgressHandle>();
  }
  bool showPdf(const std::string& bytes, const std::string& title, bool okCancel) override {
    std::lock_guard lock(mu_);
    pdfs.push_back({title, okCancel, bytes.size()});
    return viewerAnswer;
  }
  bool openExternally(const std::string& file) override {
    std::lock_guard lock(mu_);
    opened.push_back(file);
    return true;
  }
  bool screenToClipboard() override { return false; }
  bool printClipboard(bool) override { return false; }

 private:
  struct Sink : printer::PageSink {
    Sink(FakePrintServices* s, std::filesystem::path f) : services(s), file(std::move(f)) {}
    dbe::Status writePage(const printer::Page& page) override {
      for (const printer::TextItem& item : page.items) text += item.text + "\n";
      ++services->printedPages;
      return {};
    }
    dbe::Status finish() override {
      if (file.empty()) return {};
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << text;
      return out.good() ? dbe::Status() : dbe::Status::ioError(file.string(), "write", 5);
    }
    FakePrintServices* services;
    std::filesystem::path file;
    std::string text;
  };
  struct Session : printer::PreviewSession {
    explicit Session(FakePrintServices* s) : services(s) {}
    std::shared_ptr<printer::PreviewWindow> window() override { return services->preview; }
    std::shared_ptr<printer::PreviewButton> okButton() override { return services->okButton; }
    Outcome run(const std::vector<printer::Page>& pages, int currentPage) override {
      services->previewPages = pages.size();
      services->previewCurrentPage = currentPage;
      return services->previewCancelled ? Outcome::kCancelled : Outcome::kOk;
    }
    FakePrintServices* services;
  };
  std::mutex mu_;
};

// The record as a confirmed chooser leaves it for the report "vendorpo": the output mode, the
// format and the output file name; blank addresses and memo, portrait layout, one copy.
inline void chooserLeft(int mode, bool text, const std::string& fileName = "") {
  PrintOptions& o = saPrintOptions();
  o.set(kSlotMode, rt::Value(mode));
  o.set(kSlotTextFormat, rt::Value(text));
  o.set(kSlotFileName, rt::Value(padRight(fileName, kFileNameWidth)));
  o.set(kSlotRecipients, rt::Value(std::string(kRecipientsWidth, ' ')));
  o.set(kSlotMemo, rt::Value(""));
  o.set(kSlotLayout, rt::Value(1));
  o.set(kSlotFont, rt::Value(std::string(kDefaultPageFont)));
  o.set(kSlotCopies, rt::Value(1));
  o.set(kSlotTitle, rt::Value("vendorpo"));
}

// The fixture of the module's tests on the scripted backend and the fake print services.
class PrintFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    registerRoutines();
    saPrintOptions().TEST_reset();
    user_ = std::make_shared<gui::ScriptedBackend>();
    previousBackend_ = gui::setBackend(user_);
    printers({});
    rt::setFixedClock(kFixedNow);
    rt::sessionDeclare("subdef", rt::Value("\\vadnorel"));
    rt::sessionDeclare("vdrive", rt::Value("C:"));
    rt::sessionDeclare("abuttons", rt::Value::array());
    rt::keyboardClear();
    services_ = std::make_shared<FakePrintServices>();
    previousServices_ = printer::setPrintServices(services_);
  }
  void TearDown() override {
    (void)printer::dcPrinterObject(nullptr, /*release=*/true);
    printer::setPrintServices(previousServices_);
    EXPECT_TRUE(user_->problems().empty()) << user_->problems().front();
    (void)TEST_setPrinterNames(nullptr);
    rt::setClock(nullptr);
    gui::setBackend(previousBackend_);
    rt::keyboardClear();
  }

  // The installed printers the module sees, in place of the machine's.
  static void printers(std::vector<std::string> names) {
    (void)TEST_setPrinterNames([names] { return names; });
  }

  static rt::Value slot(int n) { return saPrintOptions().get(n); }
  static void setSlot(int n, const rt::Value& v) { saPrintOptions().set(n, v); }

  std::shared_ptr<gui::ScriptedBackend> user_;
  std::shared_ptr<FakePrintServices> services_;

 private:
  std::shared_ptr<gui::Backend> previousBackend_;
  std::shared_ptr<printer::PrintServices> previousServices_;
};

}  // namespace print
