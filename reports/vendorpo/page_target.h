// PageTarget: what the Vendor list writes its pages to. A print job's printer object is one
// (PrinterPage, printer_page.h); tests put a recording page grid in its place.
//
// Row 0 is the top row and column 0 the left column of the page grid. A left item starts at its
// column, a right-aligned item ends at its column, a centred item is centred on it.
//
// Thread safety: a target belongs to the thread that writes the report.
#pragma once

#include <string_view>

#include "printer/printer.h"

namespace vendorpo {

class PageTarget {
 public:
  virtual ~PageTarget() = default;
  virtual void atSay(int row, int column, std::string_view text,
                     printer::Align align = printer::Align::kLeft) = 0;
  // Makes a font current for the following items ("10.Arial Bold").
  virtual void setFont(std::string_view font) = 0;
  // Ends the page and starts the next one.
  virtual void eject() = 0;
  // False once the job may not go on (the user stopped it, a page could not be written).
  virtual bool ok() const = 0;
};

}  // namespace vendorpo
