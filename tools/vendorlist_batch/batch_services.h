// BatchServices: the print layer's services for a run without windows. Pages are drawn by the
// services underneath (the Qt PDF writer for PDF output); everything that would show a window
// or start another program answers at once instead: no progress window (the runner writes its
// progress to standard error), no preview, no viewer, no spreadsheet program opened at the end,
// and no system printers (a batch run writes files only).
//
// Thread safety: as the services underneath; the runner uses one thread.
#pragma once

#include <memory>

#include "printer/print_services.h"

namespace batch {

class BatchServices : public printer::PrintServices {
 public:
  // `drawing` draws PDF pages; null: drawn output fails with the layer's "not supported".
  explicit BatchServices(std::shared_ptr<printer::PrintServices> drawing)
      : drawing_(std::move(drawing)) {}

  std::vector<std::string> systemPrinters() override { return {}; }
  std::string defaultPrinter() override { return {}; }
  dbe::Result<std::unique_ptr<printer::PageSink>> openDrawSink(
      printer::DrawTarget target, const std::filesystem::path& file,
      const printer::JobSettings& settings) override {
    if (target != printer::DrawTarget::kPdfFile || !drawing_) {
      return dbe::Status::notSupported(file.string(), "a batch run writes files only");
    }
    return drawing_->openDrawSink(target, file, settings);
  }
  std::unique_ptr<printer::PreviewSession> openPreview(const printer::JobSettings&) override {
    return nullptr;
  }
  std::unique_ptr<printer::ProgressHandle> openProgress(const std::string&, const std::string&,
                                                        std::function<void()>) override {
    return nullptr;
  }
  bool showPdf(const std::string&, const std::string&, bool) override { return true; }
  bool openExternally(const std::string&) override { return true; }
  bool screenToClipboard() override { return false; }
  bool printClipboard(bool) override { return false; }

 private:
  std::shared_ptr<printer::PrintServices> drawing_;
};

}  // namespace batch
