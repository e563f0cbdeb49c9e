/*
 * Shows a job's pages in a window on the GUI thread while the job's thread waits for the user's
 * answer. QtPreviewSession::run copies the pages, posts the creation of a PreviewWidget to the GUI
 * thread, and blocks in waitForUser on a shared future that the widget fulfils once through
 * answer: true for OK, false for Cancel, closing or destruction. PreviewState is shared by the
 * session, the window object and the button object. Its atomics carry visibility, the frame state
 * and the OK shortcut across threads, while its widget pointer is touched only on the GUI thread,
 * so the other thread posts its changes there. The widget renders one page at a time with
 * renderPage and can print every page through one PagePainter.
 */
#include "printer/qt/preview_window.h"

#include <algorithm>
#include <atomic>
#include <future>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "printer/qt/gui_call.h"
#include "printer/qt/page_painter.h"

namespace printer::qt {

namespace {

// Pixels per inch at zoom 1; a page is rendered at this times zoom_, so zoom 2 renders at 192 dots
// per inch.
constexpr double kScreenDpi = 96;
// Zoom moves by this factor: from 1.0, one step in gives 1.25 and one step out gives 0.8.
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 4.0;

// Alt+letter key codes of the runtime's numbering, in keyboard order.
struct AltKey {
  int code;
  char letter;
};
constexpr AltKey kAltKeys[] = {
    {272, 'Q'}, {273, 'W'}, {274, 'E'}, {275, 'R'}, {276, 'T'}, {277, 'Y'}, {278, 'U'},
    {279, 'I'}, {280, 'O'}, {281, 'P'}, {286, 'A'}, {287, 'S'}, {288, 'D'}, {289, 'F'},
    {290, 'G'}, {291, 'H'}, {292, 'J'}, {293, 'K'}, {294, 'L'}, {300, 'Z'}, {301, 'X'},
    {302, 'C'}, {303, 'V'}, {304, 'B'}, {305, 'N'}, {306, 'M'},
};

// Returns Alt plus the letter found for `code`, by its offset from Key_A; for example 286 gives
// 'A' and so Alt+A. A code not in the table gives an empty sequence.
QKeySequence keySequenceFor(int code) {
  for (const AltKey& k : kAltKeys) {
    if (k.code == code)
      return QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_A + (k.letter - 'A')));
  }
  return {};
}

enum class Picture { kZoomIn, kZoomOut, kTop, kPrev, kNext, kBott, kPrint, kFind, kCancel };

// The toolbar pictures: 58 x 24 with a word beside a symbol, the zoom ones 24 x 24 without
// words; `enabled` false draws the grey picture of a disabled button.
QPixmap drawPicture(Picture kind, bool enabled) {
  // Zoom pictures are 24 pixels wide and have no word; the others are 58 wide, with the word drawn
  // from x 18 onward.
  const bool zoom = kind == Picture::kZoomIn || kind == Picture::kZoomOut;
  QPixmap pm(zoom ? 24 : 58, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = enabled ? QColor(20, 40, 120) : QColor(160, 160, 160);
  const QColor accent = enabled ? QColor(200, 30, 30) : QColor(180, 180, 180);
  p.setPen(QPen(ink, 2));
  // Fills a triangle eight pixels wide between y 5 and 19, pointing left or right. `bar` adds a
  // vertical line two pixels beyond the tip, which marks the first and last page buttons.
  const auto arrow = [&](double x, bool left, bool bar) {
    QPainterPath path;
    if (left) {
      path.moveTo(x + 8, 5);
      path.lineTo(x, 12);
      path.lineTo(x + 8, 19);
    } else {
      path.moveTo(x, 5);
      path.lineTo(x + 8, 12);
      path.lineTo(x, 19);
    }
    path.closeSubpath();
    p.fillPath(path, ink);
    if (bar) p.drawLine(QPointF(left ? x - 2 : x + 10, 5), QPointF(left ? x - 2 : x + 10, 19));
  };
  const char* word = "";
  switch (kind) {
    case Picture::kZoomIn:
    case Picture::kZoomOut:
      p.drawEllipse(QRectF(3, 3, 12, 12));
      p.setPen(QPen(ink, 3));
      p.drawLine(QPointF(14, 14), QPointF(21, 21));
      p.setPen(QPen(ink, 2));
      p.drawLine(QPointF(6, 9), QPointF(12, 9));
      if (kind == Picture::kZoomIn) p.drawLine(QPointF(9, 6), QPointF(9, 12));
      // Returns early, so the zoom pictures skip the word drawn below.
      return pm;
    case Picture::kTop:
      arrow(4, true, true);
      word = "Top";
      break;
    case Picture::kPrev:
      arrow(3, true, false);
      word = "Prev";
      break;
    case Picture::kNext:
      arrow(3, false, false);
      word = "Next";
      break;
    case Picture::kBott:
      arrow(3, false, true);
      word = "Bott";
      break;
    case Picture::kPrint:
      p.drawRect(QRectF(2, 9, 14, 8));
      p.drawRect(QRectF(5, 4, 8, 5));
      p.fillRect(QRectF(5, 15, 8, 5), enabled ? Qt::white : QColor(230, 230, 230));
      p.drawRect(QRectF(5, 15, 8, 5));
      word = "Print";
      break;
    case Picture::kFind:
      p.drawEllipse(QRectF(2, 5, 10, 10));
      p.setPen(QPen(ink, 3));
      p.drawLine(QPointF(11, 14), QPointF(16, 19));
      word = "Find";
      break;
    case Picture::kCancel:
      p.setPen(QPen(accent, 3));
      p.drawLine(QPointF(4, 6), QPointF(14, 18));
      p.drawLine(QPointF(14, 6), QPointF(4, 18));
      word = "Cancel";
      break;
  }
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(10);
  f.setBold(true);
  p.setFont(f);
  p.setPen(ink);
  // The word sits in the 40-pixel box to the right of the symbol, centred vertically in the
  // 24-pixel height.
  p.drawText(QRectF(18, 0, 40, 24), Qt::AlignVCenter | Qt::AlignLeft, QString::fromLatin1(word));
  return pm;
}

// Gives the icon a separate Disabled pixmap, so a disabled button shows the grey picture and not
// the toolkit's own dimming.
QIcon iconFor(Picture kind) {
  QIcon icon;
  icon.addPixmap(drawPicture(kind, true), QIcon::Normal);
  icon.addPixmap(drawPicture(kind, false), QIcon::Disabled);
  return icon;
}

// What the job's thread and the window share.
struct PreviewState {
  // Set by the show and hide events and cleared by the destructor; WindowObject::isVisible reads
  // it from the job's thread.
  std::atomic<bool> visible{false};
  // Kept even while no window exists; the value is applied when the widget is created. 2
  // maximizes, 3 minimizes, and anything else (the default 1 included) shows the window normally.
  std::atomic<int> frameState{1};
  // Read once when the toolbar is built; later changes reach a live window through ButtonObject.
  std::atomic<int> shortcut{kKeyAltO};
  QPointer<QWidget> widget;  // GUI thread only
};

class PreviewWidget : public QWidget {
 public:
  // run never creates a widget for an empty page list, so the clamp always has a valid range of 1
  // to the page count.
  PreviewWidget(std::shared_ptr<const std::vector<Page>> pages, JobSettings settings, int page,
                std::shared_ptr<PreviewState> state, std::shared_ptr<std::promise<bool>> done)
      : pages_(std::move(pages)),
        settings_(std::move(settings)),
        state_(std::move(state)),
        done_(std::move(done)),
        page_(std::clamp(page, 1, static_cast<int>(pages_->size()))) {
    setObjectName(QStringLiteral("printPreview"));
    // Closing deletes the widget. The destructor then runs, and the QPointer in PreviewState
    // becomes null, so posted callbacks see that the window is gone.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(
        QString::fromStdString(settings_.title.empty() ? "Print Preview" : settings_.title));
    createToolbar();
    // Must follow createToolbar, which installs the QVBoxLayout that createPageArea gets back from
    // layout().
    createPageArea();
    resize(900, 760);
    showPage();
  }

  // Fulfils the promise even when the widget is destroyed without a close event, so the waiting
  // job thread is always released.
  ~PreviewWidget() override {
    state_->visible.store(false);
    answer(false);
  }

  void applyFrameState(int state) {
    if (state == 2) {
      showMaximized();
    } else if (state == 3) {
      showMinimized();
    } else {
      showNormal();
    }
  }

 protected:
  // A close by the window frame answers false. After OK, answer has already run, so this call
  // changes nothing.
  void closeEvent(QCloseEvent* e) override {
    answer(false);
    QWidget::closeEvent(e);
  }
  void showEvent(QShowEvent* e) override {
    state_->visible.store(true);
    QWidget::showEvent(e);
  }
  void hideEvent(QHideEvent* e) override {
    state_->visible.store(false);
    QWidget::hideEvent(e);
  }

 private:
  // The icon size matches the picture sizes from drawPicture, and the button is connected to the
  // given member slot.
  QToolButton* addTool(QHBoxLayout* row, const char* name, Picture picture, const char* tip,
                       void (PreviewWidget::*slot)()) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setIcon(iconFor(picture));
    const bool zoom = picture == Picture::kZoomIn || picture == Picture::kZoomOut;
    b->setIconSize(QSize(zoom ? 24 : 58, 24));
    b->setToolTip(QString::fromLatin1(tip));
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, slot);
    row->addWidget(b);
    return b;
  }

  void createToolbar() {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    // Only the zoom and page buttons are kept in members, because showPage enables and disables
    // them.
    zoomIn_ = addTool(row, "zoomIn", Picture::kZoomIn, "Zoom in", &PreviewWidget::zoomIn);
    zoomOut_ = addTool(row, "zoomOut", Picture::kZoomOut, "Zoom out", &PreviewWidget::zoomOut);
    top_ = addTool(row, "top", Picture::kTop, "First page", &PreviewWidget::goTop);
    prev_ = addTool(row, "prev", Picture::kPrev, "Previous page", &PreviewWidget::goPrev);
    next_ = addTool(row, "next", Picture::kNext, "Next page", &PreviewWidget::goNext);
    bott_ = addTool(row, "bott", Picture::kBott, "Last page", &PreviewWidget::goBott);
    addTool(row, "print", Picture::kPrint, "Print these pages", &PreviewWidget::printPages);
    addTool(row, "find", Picture::kFind, "Find a text", &PreviewWidget::find);
    addTool(row, "cancel", Picture::kCancel, "Close the preview and stop the job",
            &PreviewWidget::cancel);
    row->addSpacing(16);
    pageNumber_ = new QLabel(this);
    pageNumber_->setObjectName(QStringLiteral("pageNumber"));
    row->addWidget(pageNumber_);
    row->addStretch(1);
    ok_ = new QPushButton(tr("&OK"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setDefault(true);
    const QKeySequence key = keySequenceFor(state_->shortcut.load());
    ok_->setShortcut(key);  // an empty sequence: no shortcut
    // Answers true before closing, so the false from closeEvent is ignored.
    connect(ok_, &QPushButton::clicked, this, [this] {
      answer(true);
      close();
    });
    row->addWidget(ok_);
  }

  void createPageArea() {
    scroll_ = new QScrollArea(this);
    scroll_->setBackgroundRole(QPalette::Dark);
    scroll_->setAlignment(Qt::AlignHCenter);
    view_ = new QLabel;
    view_->setObjectName(QStringLiteral("pageView"));
    scroll_->setWidget(view_);
    // Stretch 1 gives the scroll area all the height below the toolbar.
    static_cast<QVBoxLayout*>(layout())->addWidget(scroll_, 1);
  }

  // Renders the page again on every call, at the current zoom; page_ counts from 1.
  void showPage() {
    const int count = static_cast<int>(pages_->size());
    const QImage image = renderPage((*pages_)[page_ - 1], settings_, kScreenDpi * zoom_);
    view_->setPixmap(QPixmap::fromImage(image));
    view_->resize(image.size());
    pageNumber_->setText(tr("Page %1 of %2").arg(page_).arg(count));
    top_->setEnabled(page_ > 1);
    prev_->setEnabled(page_ > 1);
    next_->setEnabled(page_ < count);
    bott_->setEnabled(page_ < count);
    // A button stays enabled only while one full step stays in range, with slack for rounding.
    // From 1.0, six steps in reach about 3.81; 3.81 × 1.25 ≈ 4.77 is above 4, so Zoom in turns off
    // there.
    zoomIn_->setEnabled(zoom_ * kZoomStep <= kMaxZoom + 1e-9);
    zoomOut_->setEnabled(zoom_ / kZoomStep >= kMinZoom - 1e-9);
  }

  // Clamping makes Prev on the first page and Next on the last page redraw the same page.
  void go(int page) {
    page_ = std::clamp(page, 1, static_cast<int>(pages_->size()));
    showPage();
  }
  void goTop() { go(1); }
  void goPrev() { go(page_ - 1); }
  void goNext() { go(page_ + 1); }
  void goBott() { go(static_cast<int>(pages_->size())); }
  void zoomIn() {
    zoom_ = std::min(zoom_ * kZoomStep, kMaxZoom);
    showPage();
  }
  void zoomOut() {
    zoom_ = std::max(zoom_ / kZoomStep, kMinZoom);
    showPage();
  }
  void cancel() {
    answer(false);
    close();
  }

  // The printer is held by a shared_ptr because the accepted callback runs after this method
  // returns, since open() does not block. Orientation 2 prints landscape; any other value prints
  // portrait.
  void printPages() {
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(QString::fromStdString(settings_.title));
    printer->setPageOrientation(settings_.orientation == 2 ? QPageLayout::Landscape
                                                           : QPageLayout::Portrait);
    auto* d = new QPrintDialog(printer.get(), this);
    d->setObjectName(QStringLiteral("printerDialog"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &QDialog::accepted, this, [this, printer] {
      // Adds the job's margin to the layout the user picked. One PagePainter serves all pages, so
      // fonts and shaped texts are reused, and the paint area is read again for each page. If
      // begin fails, nothing is printed.
      printer->setPageLayout(withJobMargin(printer->pageLayout(), settings_));
      QPainter painter;
      if (!painter.begin(printer.get())) return;
      PagePainter pagePainter(settings_);
      for (std::size_t i = 0; i < pages_->size(); ++i) {
        if (i > 0) printer->newPage();
        const QRect paint = printer->pageLayout().paintRectPixels(printer->resolution());
        pagePainter.paint(painter, paint.width(), paint.height(), (*pages_)[i]);
      }
      painter.end();
    });
    d->open();
  }

  void find() {
    auto* d = new QInputDialog(this);
    d->setObjectName(QStringLiteral("findDialog"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(tr("Find"));
    d->setLabelText(tr("Find the text:"));
    d->setTextValue(lastFind_);
    connect(d, &QInputDialog::textValueSelected, this, [this](const QString& text) {
      lastFind_ = text;
      findNext(text);
    });
    d->open();
  }

  // Searches the shown texts without regard to case. It starts at the page after the current one,
  // wraps around, and ends on the current page. With 5 pages on page 4, it tries pages 5, 1, 2, 3
  // and 4. If nothing matches, the page stays and the label reports the miss.
  void findNext(const QString& text) {
    if (text.isEmpty()) return;
    const int count = static_cast<int>(pages_->size());
    for (int step = 1; step <= count; ++step) {
      const int candidate = (page_ - 1 + step) % count;
      for (const TextItem& item : (*pages_)[candidate].items) {
        if (QString::fromStdString(drawnText(item.text)).contains(text, Qt::CaseInsensitive)) {
          go(candidate + 1);
          return;
        }
      }
    }
    pageNumber_->setText(tr("Page %1 of %2 - \"%3\" not found").arg(page_).arg(count).arg(text));
  }

  // The promise may be set only once, since a second set_value throws; answered_ keeps only the
  // first answer.
  void answer(bool ok) {
    if (answered_) return;
    answered_ = true;
    done_->set_value(ok);
  }

  std::shared_ptr<const std::vector<Page>> pages_;
  JobSettings settings_;
  std::shared_ptr<PreviewState> state_;
  std::shared_ptr<std::promise<bool>> done_;
  int page_;
  double zoom_ = 1.0;
  bool answered_ = false;
  QString lastFind_;
  QToolButton* zoomIn_ = nullptr;
  QToolButton* zoomOut_ = nullptr;
  QToolButton* top_ = nullptr;
  QToolButton* prev_ = nullptr;
  QToolButton* next_ = nullptr;
  QToolButton* bott_ = nullptr;
  QLabel* pageNumber_ = nullptr;
  QPushButton* ok_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* view_ = nullptr;
};

// Stores the frame state, and posts it to the GUI thread only while the window is visible. The
// posted callback checks the QPointer because the widget may have closed before it runs.
class WindowObject : public PreviewWindow {
 public:
  explicit WindowObject(std::shared_ptr<PreviewState> s) : state_(std::move(s)) {}
  bool isVisible() const override { return state_->visible.load(); }
  void setFrameState(int frame) override {
    state_->frameState.store(frame);
    if (!state_->visible.load()) return;  // applied when the window is shown
    auto s = state_;
    postToGui([s, frame] {
      if (auto* w = static_cast<PreviewWidget*>(s->widget.data())) w->applyFrameState(frame);
    });
  }

 private:
  std::shared_ptr<PreviewState> state_;
};

// Stores the key code so a widget created later picks it up in createToolbar. A live widget gets
// it through a posted callback that finds the OK button by its object name.
class ButtonObject : public PreviewButton {
 public:
  explicit ButtonObject(std::shared_ptr<PreviewState> s) : state_(std::move(s)) {}
  int nShortCut() const override { return state_->shortcut.load(); }
  void setShortCut(int keyCode) override {
    state_->shortcut.store(keyCode);
    auto s = state_;
    postToGui([s, keyCode] {
      if (!s->widget) return;
      if (auto* ok = s->widget->findChild<QPushButton*>(QStringLiteral("ok"))) {
        ok->setShortcut(keySequenceFor(keyCode));
      }
    });
  }

 private:
  std::shared_ptr<PreviewState> state_;
};

class QtPreviewSession : public PreviewSession {
 public:
  explicit QtPreviewSession(JobSettings settings)
      : settings_(std::move(settings)),
        state_(std::make_shared<PreviewState>()),
        window_(std::make_shared<WindowObject>(state_)),
        button_(std::make_shared<ButtonObject>(state_)) {}

  std::shared_ptr<PreviewWindow> window() override { return window_; }
  std::shared_ptr<PreviewButton> okButton() override { return button_; }

  // An empty job returns kOk without opening a window. The pages are copied into a shared vector
  // that the widget keeps for its own lifetime, whatever happens to the caller's vector.
  Outcome run(const std::vector<Page>& pages, int currentPage) override {
    if (pages.empty()) return Outcome::kOk;
    auto shared = std::make_shared<const std::vector<Page>>(pages);
    auto done = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> answer = done->get_future().share();
    auto state = state_;
    const JobSettings settings = settings_;
    if (!postToGui([shared, settings, currentPage, state, done] {
          auto* w = new PreviewWidget(shared, settings, currentPage, state, done);
          state->widget = w;
          w->applyFrameState(state->frameState.load());
        })) {
      // If the widget's creation cannot be posted, no window will answer, so the job is treated as
      // cancelled.
      return Outcome::kCancelled;
    }
    const bool ok = waitForUser<bool>(
        answer,
        [state] {
          if (state->widget) state->widget->close();
        },
        false);
    return ok ? Outcome::kOk : Outcome::kCancelled;
  }

 private:
  JobSettings settings_;
  std::shared_ptr<PreviewState> state_;
  std::shared_ptr<WindowObject> window_;
  std::shared_ptr<ButtonObject> button_;
};

}  // namespace

// Each session has its own PreviewState, so the window and OK button objects it hands out act only
// on its own preview.
std::unique_ptr<PreviewSession> makePreviewSession(const JobSettings& settings) {
  return std::make_unique<QtPreviewSession>(settings);
}

}  // namespace printer::qt
