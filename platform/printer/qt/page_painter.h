// PagePainter: the one drawing of a page, for the PDF writer, the printers and the preview.
//
// Fonts: "9.Arial", "10.Arial Bold" become a face, a point size and a weight (gui/font_spec.h:
// a toolkit asked for the face "Arial Bold" would fall back to another face). Texts are drawn in
// the table code page (DOS block and line graphics as such, page_grid.h); rules (isCellRule) are
// drawn one grid cell per character, stretched to their cells, so that a rule spans exactly its
// columns however wide the font's glyphs are.
//
// Page layout of drawn jobs without a printer of their own (the PDF driver, the preview): US
// Letter in the job's orientation, with a printable area a quarter of an inch in from each edge
// (as a printer driver has), and the job's margin (millimetres) inside that.
//
// Speed: a job of thousands of pages draws the same headings, labels and rules on every page. A
// PagePainter kept for the whole job resolves each font once and shapes each text once per font
// (the glyph runs and the width of recently drawn texts are kept, a bounded number of them), so
// a page costs little more than writing its glyphs. Texts are shaped exactly as QPainter's own
// drawText shapes them (kerning included), so positions do not change; the blanks that pad a
// field at either end are not written (they leave no mark), and consecutive texts of one font
// go to the page as one run of glyphs.
//
// Thread safety: QPainter and QFont work on any thread (fonts are resolved through fontconfig);
// each painter, and each PagePainter, is used by one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPointF>
#include <QRawFont>

#include "printer/page_grid.h"
#include "printer/printer.h"

class QPainter;
class QPaintDevice;

namespace printer::qt {

QFont fontFor(const std::string& spec);

// The page layout of a job drawn by the PDF driver or shown in the preview.
QPageLayout builtInLayout(const JobSettings& settings);
// Adds the job's margin to a printer's own margins.
QPageLayout withJobMargin(QPageLayout layout, const JobSettings& settings);

class PagePainter {
 public:
  // Texts kept per generation; the two generations together hold at most twice this many.
  static constexpr std::size_t kKeptTexts = 2048;
  // Glyphs written as one run at most.
  static constexpr std::size_t kBatchGlyphs = 512;

  explicit PagePainter(JobSettings settings);

  // Draws `page` with the painter's origin at the top left of the printable area, which is
  // `width` x `height` device units. Fonts and shaped texts are kept for the painter's device;
  // another device (or resolution) starts afresh.
  void paint(QPainter& painter, double width, double height, const Page& page);

 private:
  struct JobFont {
    QFont font;
    QFontMetricsF metrics;
  };
  struct Shaped {
    QList<QGlyphRun> runs;  // positions relative to the start of the baseline
    double width = 0;       // the advance of the whole text, trailing spaces included
  };

  void reset(QPaintDevice* device);
  int fontIndex(const std::string& spec);
  const Shaped& shaped(int font, std::string_view bytes);
  // Consecutive plain texts of one font are written as one run of glyphs (each at its own
  // place), which spares the page the setup of a text object per item.
  void batch(QPainter& painter, const QGlyphRun& run, QPointF at);
  void flush(QPainter& painter);

  JobSettings settings_;
  QPaintDevice* device_ = nullptr;
  int dpiX_ = 0;
  int dpiY_ = 0;
  std::vector<JobFont> fonts_;                    // by first use in the job
  std::unordered_map<std::string, int> fontIds_;  // font name -> index in fonts_
  // Recently drawn texts by font index and bytes: new ones go to `recent_`; when it is full it
  // becomes `older_` (the previous one is dropped), and a text found in `older_` moves back.
  std::unordered_map<std::string, Shaped> recent_;
  std::unordered_map<std::string, Shaped> older_;
  std::string key_;  // reused lookup key
  QRawFont batchFont_;
  std::vector<quint32> batchGlyphs_;
  std::vector<QPointF> batchPositions_;
};

// Draws one page with a painter of its own (the preview, single pictures).
void paintPage(QPainter& painter, double width, double height, const JobSettings& settings,
               const Page& page);

// The page as a picture at `dpi` dots per inch (the preview's zoom), white paper.
QImage renderPage(const Page& page, const JobSettings& settings, double dpi);

}  // namespace printer::qt
