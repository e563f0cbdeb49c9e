#include "printer/qt/page_painter.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QPageSize>
#include <QPaintDevice>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include "gui/font_spec.h"

namespace printer::qt {

namespace {

constexpr double kDriverMarginMm = 6.35;  // a quarter of an inch
constexpr double kDefaultPoints = 11;

}  // namespace

QFont fontFor(const std::string& spec) {
  const gui::FontSpec f = gui::parseFont(spec);
  QFont font(QString::fromStdString(f.family.empty() ? std::string("Courier New") : f.family));
  font.setPointSizeF(f.points > 0 ? f.points : kDefaultPoints);
  font.setBold(f.bold);
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  return font;
}

QPageLayout builtInLayout(const JobSettings& settings) {
  const double m = kDriverMarginMm + std::max(settings.margin, 0.0);
  return QPageLayout(QPageSize(QPageSize::Letter),
                     settings.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(m, m, m, m), QPageLayout::Millimeter);
}

QPageLayout withJobMargin(QPageLayout layout, const JobSettings& settings) {
  const double extra = std::max(settings.margin, 0.0);
  if (extra <= 0) return layout;
  layout.setUnits(QPageLayout::Millimeter);
  const QMarginsF m = layout.margins();
  layout.setMargins(
      QMarginsF(m.left() + extra, m.top() + extra, m.right() + extra, m.bottom() + extra));
  return layout;
}

namespace {

// Texts with control characters are drawn as QPainter draws them on one line (a text layout
// would break or expand them).
bool hasControl(const std::string& bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Underlined or struck-out text draws its blanks too.
bool decorated(const QFont& font) {
  return font.underline() || font.strikeOut() || font.overline();
}

bool onlyBlanks(std::string_view bytes) {
  return bytes.find_first_not_of(' ') == std::string_view::npos;
}

// Removes the glyphs of the blanks that lead and trail a text (the padding of fields): they
// leave no mark, and each would be written to the page. The width and the place of every other
// glyph stay as shaped.
void dropOuterBlanks(QList<QGlyphRun>& runs) {
  auto trim = [&runs](bool front) {
    while (!runs.isEmpty()) {
      QGlyphRun& run = front ? runs.front() : runs.back();
      const QList<quint32> blank = run.rawFont().glyphIndexesForString(QStringLiteral(" "));
      const QList<quint32> glyphs = run.glyphIndexes();
      qsizetype from = 0;
      qsizetype to = glyphs.size();
      if (blank.size() == 1 && blank.front() != 0) {
        while (front && from < to && glyphs[from] == blank.front()) ++from;
        while (!front && to > from && glyphs[to - 1] == blank.front()) --to;
      }
      if (from == to) {  // nothing but blanks: the next run may lead or trail as well
        if (front) {
          runs.removeFirst();
        } else {
          runs.removeLast();
        }
        continue;
      }
      if (from > 0 || to < glyphs.size()) {
        const QList<QPointF> positions = run.positions();
        run.setGlyphIndexes(glyphs.mid(from, to - from));
        run.setPositions(positions.mid(from, to - from));
      }
      return;
    }
  };
  trim(true);
  trim(false);
}

}  // namespace

PagePainter::PagePainter(JobSettings settings) : settings_(std::move(settings)) {}

void PagePainter::reset(QPaintDevice* device) {
  device_ = device;
  dpiX_ = device ? device->logicalDpiX() : 0;
  dpiY_ = device ? device->logicalDpiY() : 0;
  fonts_.clear();
  fontIds_.clear();
  recent_.clear();
  older_.clear();
}

int PagePainter::fontIndex(const std::string& spec) {
  if (auto it = fontIds_.find(spec); it != fontIds_.end()) return it->second;
  QFont font(fontFor(spec), device_);
  QFontMetricsF metrics(font, device_);
  fonts_.push_back(JobFont{std::move(font), std::move(metrics)});
  const int id = static_cast<int>(fonts_.size()) - 1;
  fontIds_.emplace(spec, id);
  return id;
}

const PagePainter::Shaped& PagePainter::shaped(int font, std::string_view bytes) {
  key_ = std::to_string(font);
  key_.push_back('\0');
  key_.append(bytes);
  if (auto it = recent_.find(key_); it != recent_.end()) return it->second;
  Shaped s;
  if (auto old = older_.find(key_); old != older_.end()) {
    s = std::move(old->second);
    older_.erase(old);
  } else {
    // Shaped as QPainter::drawText shapes a text on one line, left to right; the runs are
    // moved so that their positions start at the baseline.
    QTextLayout layout(QString::fromStdString(drawnText(bytes)), fonts_[font].font, device_);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (line.isValid()) {
      s.width = line.naturalTextWidth();
      const double ascent = line.ascent();
      s.runs = layout.glyphRuns();
      for (QGlyphRun& run : s.runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions) p.ry() -= ascent;
        run.setPositions(positions);
      }
      if (!decorated(fonts_[font].font)) dropOuterBlanks(s.runs);
    }
  }
  if (recent_.size() >= kKeptTexts) {
    older_ = std::move(recent_);
    recent_.clear();
  }
  return recent_.emplace(key_, std::move(s)).first->second;
}

void PagePainter::paint(QPainter& painter, double width, double height, const Page& page) {
  QPaintDevice* device = painter.device();
  if (device != device_ || (device && (device->logicalDpiX() != dpiX_ ||
                                       device->logicalDpiY() != dpiY_))) {
    reset(device);
  }
  const PageGrid grid = makeGrid(0, 0, width, height, settings_.rows, settings_.columns);
  // Nothing is drawn outside the printable area, as a printer prints nothing there: a text
  // wider than the grid (the 125-character rule under a heading of 84 columns) ends at the
  // area's edge instead of running into the paper's margin.
  painter.save();
  painter.setClipRect(QRectF(0, 0, width, height));
  std::vector<int> pageFonts;
  pageFonts.reserve(page.fonts.size() + 1);
  for (const std::string& f : page.fonts) pageFonts.push_back(fontIndex(f));
  if (pageFonts.empty()) pageFonts.push_back(fontIndex(settings_.font));
  painter.setPen(Qt::black);
  int current = -1;
  for (const TextItem& item : page.items) {
    if (item.text.empty()) continue;
    const int f = pageFonts[item.font < pageFonts.size() ? item.font : 0];
    const QFontMetricsF& fm = fonts_[f].metrics;
    const double baseline =
        grid.rowTop(item.row) + (grid.cellHeight() - fm.height()) / 2 + fm.ascent();
    if (hasControl(item.text)) {
      if (f != current) {
        painter.setFont(fonts_[f].font);
        current = f;
      }
      const QString text = QString::fromStdString(drawnText(item.text));
      const double w = item.align == Align::kLeft ? 0 : fm.horizontalAdvance(text);
      painter.drawText(QPointF(grid.itemLeft(item.column, w, item.align), baseline), text);
      continue;
    }
    const bool plain = !decorated(fonts_[f].font);
    if (plain && onlyBlanks(item.text)) continue;  // leaves no mark
    if (isCellRule(item.text)) {
      const Shaped& s = shaped(f, item.text);
      // One cell per character, starting where the text file would put it: the run is scaled
      // horizontally so that it spans exactly its cells (one text run, not one per character).
      if (s.width <= 0) continue;
      const int n = static_cast<int>(item.text.size());
      const int start = textStartColumn(item.column, n, item.align);
      flush(painter);
      painter.save();
      painter.translate(grid.left + start * grid.cellWidth(), baseline);
      painter.scale(n * grid.cellWidth() / s.width, 1.0);
      for (const QGlyphRun& run : s.runs) painter.drawGlyphRun(QPointF(0, 0), run);
      painter.restore();
      continue;
    }
    // A left item is placed without its width, and blanks at its end move no other glyph (a
    // kerning pair with a blank changes only the advance that leads to the blank): it is shaped
    // without them.
    std::string_view text = item.text;
    if (plain && item.align == Align::kLeft) text = text.substr(0, text.find_last_not_of(' ') + 1);
    const Shaped& s = shaped(f, text);
    const QPointF at(grid.itemLeft(item.column, s.width, item.align), baseline);
    if (!plain) {  // drawn on its own, with its decoration
      flush(painter);
      for (const QGlyphRun& run : s.runs) painter.drawGlyphRun(at, run);
      continue;
    }
    for (const QGlyphRun& run : s.runs) batch(painter, run, at);
  }
  flush(painter);
  painter.restore();
}

void PagePainter::batch(QPainter& painter, const QGlyphRun& run, QPointF at) {
  const QRawFont font = run.rawFont();
  if (!batchGlyphs_.empty() && !(font == batchFont_)) flush(painter);
  const QList<quint32> glyphs = run.glyphIndexes();
  const QList<QPointF> positions = run.positions();
  const qsizetype n = std::min(glyphs.size(), positions.size());
  // The page stores each glyph's place as a step from the one before, rounded: a bounded run
  // keeps the steps from adding up to anything measurable.
  if (batchGlyphs_.size() + static_cast<std::size_t>(n) > kBatchGlyphs) flush(painter);
  if (batchGlyphs_.empty()) batchFont_ = font;
  for (qsizetype i = 0; i < n; ++i) {
    batchGlyphs_.push_back(glyphs[i]);
    batchPositions_.push_back(positions[i] + at);
  }
}

void PagePainter::flush(QPainter& painter) {
  if (batchGlyphs_.empty()) return;
  QGlyphRun run;
  run.setRawFont(batchFont_);
  run.setRawData(batchGlyphs_.data(), batchPositions_.data(), static_cast<int>(batchGlyphs_.size()));
  painter.drawGlyphRun(QPointF(0, 0), run);
  batchGlyphs_.clear();
  batchPositions_.clear();
}

void paintPage(QPainter& painter, double width, double height, const JobSettings& settings,
               const Page& page) {
  PagePainter(settings).paint(painter, width, height, page);
}

QImage renderPage(const Page& page, const JobSettings& settings, double dpi) {
  const QPageLayout layout = builtInLayout(settings);
  const int resolution = std::max(1, static_cast<int>(dpi + 0.5));
  const QRect full = layout.fullRectPixels(resolution);
  const QRect paint = layout.paintRectPixels(resolution);
  QImage image(full.size(), QImage::Format_RGB32);
  const int dotsPerMeter = static_cast<int>(resolution / 0.0254 + 0.5);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.translate(paint.topLeft());
  paintPage(painter, paint.width(), paint.height(), settings, page);
  painter.end();
  return image;
}

}  // namespace printer::qt
