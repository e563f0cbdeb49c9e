// PrinterPage: a print job's printer object as the page the Vendor list writes to.
//
// Thread safety: the job's thread only, as the printer object's members.
#pragma once

#include <utility>

#include "page_target.h"
#include "printer/printer.h"

namespace vendorpo {

class PrinterPage : public PageTarget {
 public:
  // A null printer takes nothing and is never ok.
  explicit PrinterPage(printer::PrinterRef printer) : printer_(std::move(printer)) {}

  void atSay(int row, int column, std::string_view text, printer::Align align) override {
    if (printer_) printer_->atSay(row, column, text, align);
  }
  void setFont(std::string_view font) override {
    if (printer_) printer_->setFont(font);
  }
  // A page that cannot be written stops the job (the print layer says why); ok() turns false.
  void eject() override {
    if (printer_) (void)printer_->eject();
  }
  bool ok() const override { return printer_ && printer::dcPrinterOk(printer_); }

 private:
  printer::PrinterRef printer_;
};

}  // namespace vendorpo
