// The page painter against QPainter's own text drawing: a job drawn by a PagePainter (shaped
// texts kept, padding blanks left out, texts written in runs) puts every word where plain
// drawText calls put it, on the first page, on pages that repeat its texts, and after the kept
// texts have been replaced by many others.
#include "printer/qt/page_painter.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include "printer/page_grid.h"
#include "printer/printer_test_util.h"

namespace printer::qt {
namespace {

using test::quoted;
using test::runCommand;

constexpr int kResolution = 720;

struct Box {
  double xMin, yMin, xMax, yMax;
  std::string text;
};

std::vector<Box> pdfBoxes(const std::filesystem::path& pdf, int page) {
  const std::string html = runCommand("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                      std::to_string(page) + " " + quoted(pdf) + " -");
  std::vector<Box> boxes;
  const std::regex re(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it) {
    boxes.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                     std::stod((*it)[4]), (*it)[5]});
  }
  return boxes;
}

// Texts that shaping treats specially: padding at either end, kerning pairs (with blanks too),
// right and centred texts whose width includes their blanks, two fonts.
Page samplePage(int serial) {
  Page page;
  page.fonts = {"10.Arial Bold", "9.Arial"};
  auto add = [&page](int row, int column, std::string text, Align align, std::uint32_t font) {
    page.items.push_back({row, column, std::move(text), align, font});
  };
  add(0, 0, "Report:  VENDORPO", Align::kLeft, 0);
  add(1, 40, "FREIGHT CARRIER INC", Align::kCenter, 0);
  add(2, 76, "   " + std::to_string(serial), Align::kLeft, 0);
  for (int r = 4; r < 40; r += 4) {
    add(r, 5, std::to_string(10000 + serial * 100 + r), Align::kRight, 1);
    add(r, 7, "AVATAR Yard To Way WAVE " + std::to_string(serial * 1000 + r) + "          ",
        Align::kLeft, 1);
    add(r + 1, 0, "   Tyre & Wheel, P.O. Box 7     ", Align::kLeft, 1);
    add(r + 1, 38, "79101-2345   ", Align::kRight, 1);
    add(r + 2, 20, "  Yes Ave  ", Align::kCenter, 1);
    add(r + 2, 41, "                                      ", Align::kLeft, 1);  // an empty field
    add(r + 3, 41, "ACCOUNT# AP-" + std::to_string(serial) + "      ", Align::kLeft, 1);
  }
  return page;
}

// The same page drawn item by item with QPainter::drawText, each text measured as a whole.
void paintReference(QPainter& painter, double width, double height, const JobSettings& settings,
                    const Page& page) {
  const PageGrid grid = makeGrid(0, 0, width, height, settings.rows, settings.columns);
  painter.setPen(Qt::black);
  for (const TextItem& item : page.items) {
    const QFont font(fontFor(page.fonts[item.font]), painter.device());
    const QFontMetricsF fm(font, painter.device());
    painter.setFont(font);
    const QString text = QString::fromStdString(drawnText(item.text));
    const double baseline =
        grid.rowTop(item.row) + (grid.cellHeight() - fm.height()) / 2 + fm.ascent();
    painter.drawText(
        QPointF(grid.itemLeft(item.column, fm.horizontalAdvance(text), item.align), baseline),
        text);
  }
}

class PagePainterTest : public ::testing::Test {
 protected:
  // Writes `pages` to `file`, through a PagePainter kept for the job or the reference drawing.
  void writePdf(const std::filesystem::path& file, const std::vector<Page>& pages,
                bool reference) {
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setResolution(kResolution);
    writer.setPageLayout(builtInLayout(settings_));
    const QRect area = writer.pageLayout().paintRectPixels(kResolution);
    PagePainter painter(settings_);
    QPainter p;
    ASSERT_TRUE(p.begin(&writer));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (i > 0) ASSERT_TRUE(writer.newPage());
      if (reference) {
        paintReference(p, area.width(), area.height(), settings_, pages[i]);
      } else {
        painter.paint(p, area.width(), area.height(), pages[i]);
      }
    }
    ASSERT_TRUE(p.end());
  }

  void expectSameWords(int page) {
    const std::vector<Box> got = pdfBoxes(fast_, page);
    const std::vector<Box> want = pdfBoxes(reference_, page);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(got.size(), want.size()) << "page " << page;
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(page) + ", word " + want[i].text);
      EXPECT_EQ(got[i].text, want[i].text);
      EXPECT_NEAR(got[i].xMin, want[i].xMin, 0.001);
      EXPECT_NEAR(got[i].xMax, want[i].xMax, 0.001);
      EXPECT_NEAR(got[i].yMin, want[i].yMin, 0.001);
      EXPECT_NEAR(got[i].yMax, want[i].yMax, 0.001);
    }
  }

  test::TempDir dir_;
  JobSettings settings_;
  std::filesystem::path fast_ = dir_ / "fast.pdf";
  std::filesystem::path reference_ = dir_ / "reference.pdf";
};

TEST_F(PagePainterTest, PlacesEveryWordAsDrawTextDoesOnFirstAndRepeatedPages) {
  const std::vector<Page> pages = {samplePage(1), samplePage(1), samplePage(2)};
  writePdf(fast_, pages, false);
  writePdf(reference_, pages, true);
  for (int page = 1; page <= 3; ++page) expectSameWords(page);
}

TEST_F(PagePainterTest, PlacesWordsAsDrawTextAfterManyOtherTextsWereKept) {
  // Page 1, then pages of texts never seen before (more than the painter keeps), then page 1's
  // texts again: they are shaped afresh and land where they did.
  std::vector<Page> pages = {samplePage(7)};
  int serial = 100;
  while (pages.size() * 60 < 3 * PagePainter::kKeptTexts) {
    Page page;
    page.fonts = {"9.Arial"};
    for (int row = 0; row < 60; ++row) {
      page.items.push_back({row, 0, "TEXT " + std::to_string(serial++), Align::kLeft, 0});
    }
    pages.push_back(std::move(page));
  }
  pages.push_back(samplePage(7));
  writePdf(fast_, pages, false);
  writePdf(reference_, pages, true);
  expectSameWords(1);
  expectSameWords(2);
  expectSameWords(static_cast<int>(pages.size()));
}

// A text wider than the grid (the rule of 125 graphics characters under a heading of 84
// columns) is drawn up to the printable area's edge and no further: the paper's margin stays
// white, as on a printer.
TEST(PagePainterClip, NothingIsDrawnOutsideThePrintableArea) {
  JobSettings settings;
  settings.rows = 60;
  settings.columns = 84;
  settings.font = "10.Arial Bold";
  Page page;
  page.fonts = {"10.Arial Bold"};
  page.items.push_back({3, 0, std::string(125, static_cast<char>(220)), Align::kLeft, 0});
  page.items.push_back({59, 83, "RIGHTMOST TEXT PAST THE EDGE", Align::kLeft, 0});
  constexpr double kDpi = 72;
  const QImage image = renderPage(page, settings, kDpi);
  const QRect area = builtInLayout(settings).paintRectPixels(static_cast<int>(kDpi));
  const PageGrid grid = makeGrid(0, 0, area.width(), area.height(), 60, 84);
  const int ruleY = area.top() + static_cast<int>(grid.rowTop(3) + grid.cellHeight() * 0.8);
  // The rule is drawn across the whole width of the area...
  EXPECT_NE(image.pixel(area.left() + 2, ruleY), qRgb(255, 255, 255));
  EXPECT_NE(image.pixel(area.right() - 2, ruleY), qRgb(255, 255, 255));
  // ... and nothing at all is drawn beyond it.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = area.right() + 1; x < image.width(); ++x) {
      ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace printer::qt
