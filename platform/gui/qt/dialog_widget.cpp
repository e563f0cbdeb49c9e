/*
 * Builds a dialog from a DialogDesc on the GUI thread and reports what the user does as Events
 * pushed to the dialog thread's EventQueue. The constructor measures a column (cell_) and a row
 * (row_) from the font, then build() creates, wires, fills and places each control in order, sizes
 * a canvas around them and adds a button row below. Every signal handler goes through post(),
 * which attaches the pending text edits and the focused control; apply() brings state back from
 * the dialog thread. The frames never close by themselves: a close becomes a kClosed event, and
 * only finish() tears frame and widget down.
 */
#include "dialog_widget.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontMetricsF>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include "browse_model.h"
#include "button_look.h"
#include "gui/button_style.h"
#include "qt_convert.h"

namespace gui::qt {

namespace {

// Each fetch event asks for this many rows, starting at the row the model requests.
constexpr long kPage = 50;
// Upper bound on a single-line field's width in columns, whatever displayWidth or maxLength say.
constexpr int kMaxFieldChars = 80;

// The frames turn every close (close box, Escape, a QDialog's own accept or reject) into a
// report to the dialog's thread; they close only when the dialog's thread finishes them.
class ChildFrame : public QMdiSubWindow {
 public:
  explicit ChildFrame(DialogWidget* dialog) : dialog_(dialog) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Until finish() sets finishing, a close is refused and reported; once the dialog is gone (the
    // QPointer is null) the frame closes normally.
    if (dialog_ && !dialog_->finishing()) {
      e->ignore();
      dialog_->userClosed();
      return;
    }
    QMdiSubWindow::closeEvent(e);
  }

 private:
  QPointer<DialogWidget> dialog_;
};

class ModalFrame : public QDialog {
 public:
  ModalFrame(DialogWidget* dialog, QWidget* parent) : QDialog(parent), dialog_(dialog) {}
  // QDialog's accept() and reject() both end in done(), so this catches the dialog's own closes as
  // well as the close box.
  void done(int r) override {
    if (dialog_ && !dialog_->finishing()) {
      dialog_->userClosed();
      return;
    }
    QDialog::done(r);
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // Refused and reported the same way as in done() while the dialog is not finishing.
    if (dialog_ && !dialog_->finishing()) {
      e->ignore();
      dialog_->userClosed();
      return;
    }
    QDialog::closeEvent(e);
  }

 private:
  QPointer<DialogWidget> dialog_;
};

// Kinds that can hold the focus; focusNextAfter and takesInput skip every other kind.
bool isInputKind(ControlKind k) {
  return k == ControlKind::kGet || k == ControlKind::kMultiLineEdit ||
         k == ControlKind::kComboBox || k == ControlKind::kCheckBox ||
         k == ControlKind::kRadioButton || k == ControlKind::kPushButton ||
         k == ControlKind::kBrowse;
}

// Controls of one text line, centred in their row.
bool isOneLine(ControlKind k) {
  // Used by place() to centre these kinds vertically in their row.
  return k == ControlKind::kText || k == ControlKind::kGet || k == ControlKind::kComboBox ||
         k == ControlKind::kCheckBox || k == ControlKind::kRadioButton;
}

// Rounds to the nearest pixel, halves away from zero: px(2.5) is 3.
int px(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

DialogWidget::DialogWidget(DialogDesc desc, const std::vector<ControlState>& states,
                           std::shared_ptr<EventQueue> queue)
    : desc_(std::move(desc)), states_(states), queue_(std::move(queue)) {
  setObjectName("Dialog");
  // Missing states are default-constructed and extra ones dropped, so states_[i] exists for every
  // control.
  states_.resize(desc_.controls.size());
  font_ = fontFrom(desc_.font, QApplication::font());
  setFont(font_);
  // A column is the mean width of the 52 letters, as dialog units are measured on the platform
  // the system's dialogs were designed for: captions of mixed case then fit the columns given
  // for them (the font's own average character width is narrower than such text).
  cell_ = QFontMetricsF(font_).horizontalAdvance(
              QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
          52.0;
  {
    // A line edit's preferred height in this font plus 2 pixels is one row; a hint of 22 gives
    // row_ 24.
    QLineEdit probe;
    probe.setFont(font_);
    row_ = probe.sizeHint().height() + 2;
  }
  // The margin is one column but at least 6 pixels: a 7.4-pixel column gives 7.
  margin_ = std::max(6, px(cell_));
  // build() relies on cell_, row_ and margin_ being set first.
  build();
}

DialogWidget::~DialogWidget() = default;

void DialogWidget::build() {
  canvas_ = new QWidget(this);
  canvas_->setObjectName("Canvas");
  const size_t n = desc_.controls.size();
  // Sized up front because place() looks back at earlier entries of both vectors.
  widgets_.assign(n, nullptr);
  rowTop_.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    // A parent must be an earlier control; a forward, self or negative index puts the control on
    // the canvas.
    const int p = desc_.controls[i].parent;
    QWidget* parent = p >= 0 && static_cast<size_t>(p) < i && widgets_[static_cast<size_t>(p)]
                          ? widgets_[static_cast<size_t>(p)]
                          : canvas_;
    QWidget* w = create(i, parent);
    widgets_[i] = w;
    connectControl(i, w);
    // Values are filled before place() so the size hint reflects the text and items; updating_
    // keeps this fill from marking fields dirty.
    applyState(i, states_[i], true);
    place(i, w);
  }
  // An empty rectangle adds nothing to a union with real geometry, but with no controls it leaves
  // a canvas two margins wide each way; only direct children of the canvas count, since nested
  // controls lie inside their parents.
  QRect bounds(margin_, margin_, 0, 0);
  for (size_t i = 0; i < n; ++i) {
    if (widgets_[i]->parentWidget() == canvas_) bounds |= widgets_[i]->geometry();
  }
  // right() + 1 is the first pixel past the controls: controls ending at x 309 with margin 7 give
  // width 317.
  canvas_->setFixedSize(bounds.right() + 1 + margin_, bounds.bottom() + 1 + margin_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The dialog is fixed to the size of its canvas and button row.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(canvas_);
  if (!desc_.buttons.empty()) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(margin_, 0, margin_, margin_);
    row->addStretch();
    for (size_t b = 0; b < desc_.buttons.size(); ++b) {
      const ButtonDesc& bd = desc_.buttons[b];
      auto* button = new QPushButton(caption(bd.caption), this);
      button->setObjectName(qs(bd.id));
      // Return is dispatched by takeKey, not by Qt's auto-default behaviour.
      button->setAutoDefault(false);
      if (const auto style = rowButtonStyle()) styleButton(button, *style, font_);
      // A fixed size only when both dimensions are given; otherwise the button keeps its size
      // hint.
      if (bd.width > 0 && bd.height > 0) button->setFixedSize(bd.width, bd.height);
      if (!bd.toolTip.empty()) button->setToolTip(qs(bd.toolTip));
      const int index = static_cast<int>(b);
      connect(button, &QPushButton::clicked, this, [this, index] {
        Event e;
        e.kind = Event::Kind::kButton;
        // Row buttons report their position in desc_.buttons, not a control index.
        e.button = index;
        post(std::move(e));
      });
      buttons_.push_back(button);
      row->addWidget(button);
    }
    layout->addLayout(row);
  }

  const std::optional<QColor> fg = colour(desc_.foreground);
  const std::optional<QColor> bg = colour(desc_.background);
  // The palette changes only when the description gives a colour; auto-fill makes the Window
  // colour actually paint the background.
  if (fg || bg) {
    QPalette pal = palette();
    if (bg) pal.setColor(QPalette::Window, *bg);
    if (fg) {
      pal.setColor(QPalette::WindowText, *fg);
      pal.setColor(QPalette::ButtonText, *fg);
    }
    setPalette(pal);
    setAutoFillBackground(true);
  }
}

QWidget* DialogWidget::create(size_t i, QWidget* parent) {
  const ControlDesc& c = desc_.controls[i];
  QWidget* w = nullptr;
  switch (c.kind) {
    case ControlKind::kText: {
      auto* l = new QLabel(parent);
      l->setTextFormat(Qt::PlainText);
      l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      w = l;
      break;
    }
    case ControlKind::kGet: {
      auto* e = new QLineEdit(parent);
      if (c.password) e->setEchoMode(QLineEdit::Password);
      w = e;
      break;
    }
    case ControlKind::kComboBox:
      w = new QComboBox(parent);
      break;
    case ControlKind::kCheckBox:
      w = new QCheckBox(caption(c.caption), parent);
      break;
    case ControlKind::kRadioButton: {
      auto* r = new QRadioButton(caption(c.caption), parent);
      // The radio buttons of one bound value form one choice, wherever they are placed.
      r->setAutoExclusive(false);
      if (c.radioGroup >= 0) {
        // One QButtonGroup per radioGroup number, made on first use and owned by the dialog; a
        // negative number leaves the button ungrouped and not exclusive.
        QButtonGroup*& g = radioGroups_[c.radioGroup];
        if (g == nullptr) {
          g = new QButtonGroup(this);
          g->setExclusive(true);
        }
        g->addButton(r);
      }
      w = r;
      break;
    }
    case ControlKind::kGroupBox:
      w = new QGroupBox(qs(c.caption), parent);
      break;
    case ControlKind::kStaticLine: {
      auto* f = new QFrame(parent);
      // Taller than wide is a vertical line; equal or wider is horizontal.
      f->setFrameShape(c.size.height > c.size.width ? QFrame::VLine : QFrame::HLine);
      f->setFrameShadow(QFrame::Sunken);
      w = f;
      break;
    }
    case ControlKind::kMultiLineEdit: {
      auto* e = new QPlainTextEdit(parent);
      // The dialog watches the memo's events so eventFilter can report a focus-out, as
      // QPlainTextEdit has no editingFinished signal.
      e->installEventFilter(this);
      w = e;
      break;
    }
    case ControlKind::kPushButton: {
      auto* b = new QPushButton(caption(c.caption), parent);
      b->setAutoDefault(false);
      w = b;
      break;
    }
    case ControlKind::kBrowse: {
      auto* view = new QTableView(parent);
      const int index = static_cast<int>(i);
      auto* model = new BrowseModel(
          c.columns,
          [this, index](long first) {
            Event e;
            e.kind = Event::Kind::kBrowseFetch;
            e.control = index;
            e.first = first;
            e.count = kPage;
            post(std::move(e));
          },
          view);
      view->setModel(model);
      view->setSelectionBehavior(QAbstractItemView::SelectRows);
      view->setSelectionMode(QAbstractItemView::SingleSelection);
      view->setEditTriggers(QAbstractItemView::NoEditTriggers);
      view->verticalHeader()->hide();
      view->verticalHeader()->setDefaultSectionSize(px(QFontMetricsF(font_).height() + 6));
      // A list column holds as many digits as it is columns wide, so that a date or a number
      // that fits its column on the platform the dialogs were designed for is not cut here
      // (digits are wider than the mean letter in many fonts).
      const double listCell = std::max(
          cell_, QFontMetricsF(font_).horizontalAdvance(QStringLiteral("0123456789")) / 10.0);
      for (size_t k = 0; k < c.columns.size(); ++k) {
        // Width is the column's width times listCell plus 8 pixels: width 10 with listCell 7.2
        // gives 80.
        view->setColumnWidth(static_cast<int>(k), px(c.columns[k].width * listCell + 8));
      }
      // Keyed by control index for addRows() and restartBrowse().
      models_[index] = model;
      w = view;
      break;
    }
    default:
      // Other kinds get a hidden placeholder so widgets_ holds one widget per control.
      w = new QWidget(parent);
      w->hide();
      break;
  }
  // Unnamed controls are named by one-based position: the third control is control3.
  w->setObjectName(c.id.empty() ? QStringLiteral("control%1").arg(i + 1) : qs(c.id));
  if (!c.font.empty()) w->setFont(fontFrom(c.font, font_));
  if (c.kind == ControlKind::kPushButton) {
    if (const auto style = pushButtonStyle()) {
      // The control's own font is the base, so a per-control font survives the style.
      styleButton(static_cast<QPushButton*>(w), *style, w->font());
    }
  }
  if (!c.toolTip.empty()) w->setToolTip(qs(c.toolTip));
  return w;
}

void DialogWidget::place(size_t i, QWidget* w) {
  const ControlDesc& c = desc_.controls[i];
  const ControlState& s = states_[i];
  const bool top = w->parentWidget() == canvas_;
  // Grid to pixels: col 5, row 2 with cell 7.2 and row 24 give x 36 and rowTop 48, before any
  // margin.
  double x = c.pos.col * cell_;
  double rowTop = c.pos.row * row_;
  // Placed one column right of the nearest earlier control with the same parent, on that control's
  // row; with none, at 0,0 of the parent with no margin, even on the canvas.
  if (c.pos.afterPrevious) {
    x = 0;
    rowTop = 0;
    // Counts k down from i - 1 to 0.
    for (size_t k = i; k-- > 0;) {
      if (widgets_[k]->parentWidget() != w->parentWidget()) continue;
      x = widgets_[k]->geometry().right() + 1 + cell_;
      rowTop = rowTop_[k];
      break;
    }
  } else if (top) {
    x += margin_;
    rowTop += margin_;
  }
  rowTop_[i] = px(rowTop);

  // Polishing first lets the size hint account for the style and font.
  w->ensurePolished();
  const QSize hint = w->sizeHint();
  int width = hint.width();
  int height = hint.height();
  switch (c.kind) {
    case ControlKind::kText:
      if (c.size.width > 0) width = std::max(width, px(c.size.width * cell_));
      // A text is at least its given columns wide and one row high unless given more than one row.
      height = c.size.height > 1 ? px(c.size.height * row_) : px(row_);
      break;
    case ControlKind::kGet: {
      // Field width in characters: displayWidth, else maxLength, else 10, capped at 80.
      int chars = c.displayWidth > 0 ? c.displayWidth : s.maxLength > 0 ? s.maxLength : 10;
      chars = std::min(chars, kMaxFieldChars);
      const double x17 = QFontMetricsF(w->font()).horizontalAdvance(QLatin1Char('x')) * 17;
      // Whatever the hint has beyond 17 'x' widths is kept as frame: 12 chars, cell 7, hint 130
      // and 'x' width 6 give 84 + (130 - 102) = 112.
      width = px(chars * cell_ + std::max(0.0, hint.width() - x17));
      break;
    }
    case ControlKind::kComboBox:
      // The given columns plus row_ pixels; without a width the hint is kept.
      if (c.size.width > 0) width = px(c.size.width * cell_ + row_);
      break;
    case ControlKind::kGroupBox:
    case ControlKind::kMultiLineEdit:
    case ControlKind::kBrowse:
      if (c.size.width > 0) width = px(c.size.width * cell_);
      if (c.size.height > 0) height = px(c.size.height * row_);
      break;
    case ControlKind::kStaticLine:
      // At least 2 pixels each way so a line of zero size still shows.
      width = std::max(2, px(c.size.width * cell_));
      height = std::max(2, px(c.size.height * row_));
      break;
    case ControlKind::kPushButton:
      if (c.size.width > 0) width = px(c.size.width * cell_);
      // A push button is never shorter than its hint.
      if (c.size.height > 0) height = std::max(px(c.size.height * row_), hint.height());
      break;
    default:
      break;
  }
  int y = rowTop_[i];
  // One-line controls shorter than a row are centred in it: a 20-pixel check box in a 24-pixel row
  // moves down 2.
  if (isOneLine(c.kind) && height < row_) y += px((row_ - height) / 2);
  w->setGeometry(px(x), y, width, height);
}

void DialogWidget::connectControl(size_t i, QWidget* w) {
  const int index = static_cast<int>(i);
  switch (desc_.controls[i].kind) {
    case ControlKind::kGet: {
      auto* e = static_cast<QLineEdit*>(w);
      // textEdited fires only for the user's typing, never for setText, so only user edits mark
      // the field dirty.
      connect(e, &QLineEdit::textEdited, this, [this, index] { dirty_.insert(index); });
      // editingFinished also fires on focus loss and Return; an unedited field reports nothing.
      // The dirty mark is cleared by takeEdits() inside post().
      connect(e, &QLineEdit::editingFinished, this, [this, index] {
        if (!dirty_.count(index)) return;
        Event ev;
        ev.kind = Event::Kind::kFieldLeft;
        ev.control = index;
        post(std::move(ev));
      });
      break;
    }
    case ControlKind::kMultiLineEdit:
      connect(static_cast<QPlainTextEdit*>(w), &QPlainTextEdit::textChanged, this, [this, index] {
        // setPlainText also fires textChanged, so changes made by applyState are not counted.
        if (!updating_) dirty_.insert(index);
      });
      break;
    case ControlKind::kComboBox:
      // activated fires only for the user's choice; the chosen item travels as an edit.
      connect(static_cast<QComboBox*>(w), &QComboBox::activated, this, [this, index](int item) {
        Event ev;
        ev.kind = Event::Kind::kPicked;
        ev.control = index;
        ev.edits.push_back({index, {}, false, item});
        post(std::move(ev));
      });
      break;
    case ControlKind::kCheckBox:
      connect(static_cast<QCheckBox*>(w), &QCheckBox::clicked, this, [this, index](bool on) {
        Event ev;
        ev.kind = Event::Kind::kToggled;
        ev.control = index;
        ev.edits.push_back({index, {}, on, -1});
        post(std::move(ev));
      });
      break;
    case ControlKind::kRadioButton:
      connect(static_cast<QRadioButton*>(w), &QRadioButton::clicked, this, [this, index](bool on) {
        // Only a button turned on is reported.
        if (!on) return;
        Event ev;
        ev.kind = Event::Kind::kChosen;
        ev.control = index;
        ev.edits.push_back({index, {}, true, -1});
        post(std::move(ev));
      });
      break;
    case ControlKind::kPushButton:
      connect(static_cast<QPushButton*>(w), &QPushButton::clicked, this, [this, index] {
        Event ev;
        ev.kind = Event::Kind::kPushButton;
        ev.control = index;
        post(std::move(ev));
      });
      break;
    case ControlKind::kBrowse: {
      auto* view = static_cast<QTableView*>(w);
      connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
              [this, index](const QModelIndex& current) {
                // An invalid row, or a change made by restartBrowse, is not reported; ev.first
                // carries the new row.
                if (!current.isValid() || updating_) return;
                Event ev;
                ev.kind = Event::Kind::kBrowseRow;
                ev.control = index;
                ev.first = current.row();
                post(std::move(ev));
              });
      break;
    }
    default:
      break;
  }
}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event) {
  // Sends kFieldLeft when an edited memo loses focus; other events pass on untouched.
  if (event->type() == QEvent::FocusOut) {
    for (size_t i = 0; i < widgets_.size(); ++i) {
      if (widgets_[i] != watched || !dirty_.count(static_cast<int>(i))) continue;
      Event ev;
      ev.kind = Event::Kind::kFieldLeft;
      ev.control = static_cast<int>(i);
      post(std::move(ev));
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DialogWidget::applyState(size_t i, const ControlState& s, bool values) {
  QWidget* w = widgets_[i];
  const int index = static_cast<int>(i);
  // Set for the whole call so the signal handlers ignore changes made here.
  updating_ = true;
  if (values) {
    switch (desc_.controls[i].kind) {
      case ControlKind::kText:
        static_cast<QLabel*>(w)->setText(qs(s.text));
        break;
      case ControlKind::kGet: {
        auto* e = static_cast<QLineEdit*>(w);
        // A maximum of 0 or less means no limit, given as 32767, Qt's default.
        e->setMaxLength(s.maxLength > 0 ? s.maxLength : 32767);
        e->setText(qs(s.text));
        // The cursor goes to the start so long text shows its beginning.
        e->setCursorPosition(0);
        // Text sent by the dialog thread replaces any unsent typing, so the field is no longer
        // dirty.
        dirty_.erase(index);
        break;
      }
      case ControlKind::kMultiLineEdit:
        static_cast<QPlainTextEdit*>(w)->setPlainText(qs(s.text));
        dirty_.erase(index);
        break;
      case ControlKind::kCheckBox:
        static_cast<QCheckBox*>(w)->setChecked(s.checked);
        break;
      case ControlKind::kRadioButton: {
        auto* r = static_cast<QRadioButton*>(w);
        // An exclusive group refuses to clear its chosen button; the dialog's thread sends the
        // whole choice, so exclusivity is lifted while one button is set.
        QButtonGroup* g = r->group();
        if (g) g->setExclusive(false);
        r->setChecked(s.checked);
        if (g) g->setExclusive(true);
        break;
      }
      case ControlKind::kComboBox: {
        auto* cb = static_cast<QComboBox*>(w);
        QStringList items;
        for (const std::string& item : s.items) items << qs(item);
        QStringList shown;
        for (int k = 0; k < cb->count(); ++k) shown << cb->itemText(k);
        // The items are rebuilt only when they differ from those shown.
        if (items != shown) {
          cb->clear();
          cb->addItems(items);
        }
        cb->setCurrentIndex(s.index);
        break;
      }
      default:
        break;
    }
  }
  w->setEnabled(s.enabled);
  // Menu kinds are never shown in the dialog.
  w->setVisible(!s.hidden && desc_.controls[i].kind != ControlKind::kSubMenu &&
                desc_.controls[i].kind != ControlKind::kMenuItem &&
                desc_.controls[i].kind != ControlKind::kMenuSeparator);
  updating_ = false;
}

void DialogWidget::apply(const std::vector<ControlUpdate>& updates) {
  for (const ControlUpdate& u : updates) {
    // Updates for unknown control indexes are skipped.
    if (u.control < 0 || static_cast<size_t>(u.control) >= widgets_.size()) continue;
    ControlState& s = states_[static_cast<size_t>(u.control)];
    // With values the whole state is replaced; otherwise only enabled and hidden change and the
    // kept values stay.
    if (u.values) {
      s = u.state;
    } else {
      s.enabled = u.state.enabled;
      s.hidden = u.state.hidden;
    }
    applyState(static_cast<size_t>(u.control), s, u.values);
  }
}

void DialogWidget::present(QMdiArea* area, QWidget* appWindow) {
  // With an area the dialog becomes a child window in it; otherwise an application-modal dialog
  // over appWindow.
  if (area) {
    auto* sub = new ChildFrame(this);
    sub->setWidget(this);
    sub->setWindowTitle(qs(desc_.title));
    sub->setObjectName("DialogFrame");
    area->addSubWindow(sub);
    // Sized before showing so the frame fits the fixed-size dialog.
    sub->adjustSize();
    sub->show();
    // A child window larger than the area is placed partly left of or above it; its title
    // bar and first column must stay in view.
    sub->move(std::max(0, sub->x()), std::max(0, sub->y()));
    area->setActiveSubWindow(sub);
    frame_ = sub;
  } else {
    auto* dialog = new ModalFrame(this, appWindow);
    dialog->setObjectName("DialogFrame");
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(this);
    dialog->setWindowTitle(qs(desc_.title));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    frame_ = dialog;
  }
  // Starts with the focus on the first control that takes input.
  focusNextAfter(-1);
}

bool DialogWidget::takesInput(size_t i) const {
  if (!isInputKind(desc_.controls[i].kind)) return false;
  // Walks from the control up through its parents until a negative parent index; any disabled or
  // hidden one on the way refuses input.
  for (int k = static_cast<int>(i); k >= 0; k = desc_.controls[static_cast<size_t>(k)].parent) {
    const ControlState& s = states_[static_cast<size_t>(k)];
    if (!s.enabled || s.hidden) return false;
  }
  return true;
}

void DialogWidget::focusTarget(FocusTarget target) {
  QWidget* w = nullptr;
  if (target.control >= 0) w = controlWidget(target.control);
  // If both are given, the row button wins.
  if (target.button >= 0) w = rowButton(target.button);
  if (w) w->setFocus(Qt::OtherFocusReason);
}

void DialogWidget::focusNextAfter(int control) {
  // From control -1: the first control that takes input; otherwise the next one after it,
  // round to the first.
  const int n = static_cast<int>(widgets_.size());
  for (int step = 1; step <= n; ++step) {
    // With 5 controls and control 3 the steps visit 4, 0, 1, 2, 3; from -1 they visit 0 to 4. No
    // control taking input leaves the focus where it is.
    const int i = control < 0 ? step - 1 : (control + step) % n;
    if (takesInput(static_cast<size_t>(i))) {
      widgets_[static_cast<size_t>(i)]->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void DialogWidget::setHotKeys(const std::vector<int>& codes) {
  // Duplicate codes collapse; the new set replaces the old one.
  hotKeys_ = std::set<int>(codes.begin(), codes.end());
}

void DialogWidget::addRows(int control, const BrowsePage& page) {
  auto it = models_.find(control);
  // Rows for a control without a browse model are dropped.
  if (it != models_.end()) it->second->addPage(page);
}

void DialogWidget::restartBrowse(int control) {
  auto it = models_.find(control);
  if (it == models_.end()) return;
  // Guards against currentRowChanged from the reset being reported as a user's row choice.
  updating_ = true;
  it->second->restart();
  updating_ = false;
}

std::vector<Edit> DialogWidget::takeEdits() {
  std::vector<Edit> edits;
  for (int i : dirty_) {
    QWidget* w = widgets_[static_cast<size_t>(i)];
    Edit e;
    e.control = i;
    // Only line and memo controls are ever dirty, and each reports its current text.
    if (auto* line = dynamic_cast<QLineEdit*>(w)) e.text = bytes(line->text());
    if (auto* memo = dynamic_cast<QPlainTextEdit*>(w)) e.text = bytes(memo->toPlainText());
    edits.push_back(std::move(e));
  }
  // Each edit is sent once; later events carry only newer typing.
  dirty_.clear();
  return edits;
}

int DialogWidget::focusedControl() const {
  const QWidget* f = QApplication::focusWidget();
  if (f == nullptr) return -1;
  for (size_t i = 0; i < widgets_.size(); ++i) {
    // The first control in index order whose widget is or contains the focus widget, group boxes
    // excepted.
    if (widgets_[i] == f || widgets_[i]->isAncestorOf(f)) {
      // The innermost control that holds the focus (not the group box around it).
      if (desc_.controls[i].kind == ControlKind::kGroupBox) continue;
      return static_cast<int>(i);
    }
  }
  return -1;
}

void DialogWidget::post(Event e) {
  // After a close or cancel nothing more is sent.
  if (ended_) return;
  // A negative focus is replaced by the control holding the focus now.
  if (e.focus < 0) e.focus = focusedControl();
  // Pending text edits go first, then the event's own, so the dialog thread sees typed text before
  // the click or choice that followed it.
  std::vector<Edit> edits = takeEdits();
  edits.insert(edits.end(), e.edits.begin(), e.edits.end());
  e.edits = std::move(edits);
  if (e.kind == Event::Kind::kClosed || e.kind == Event::Kind::kCancelled) ended_ = true;
  queue_->push(std::move(e));
}

void DialogWidget::userClosed() {
  Event e;
  e.kind = Event::Kind::kClosed;
  post(std::move(e));
}

void DialogWidget::cancel() {
  // kCancelled is pushed only once; the frame is hidden here but deleted only by finish().
  if (!ended_) {
    ended_ = true;
    Event e;
    e.kind = Event::Kind::kCancelled;
    queue_->push(std::move(e));
  }
  if (frame_) frame_->hide();
}

void DialogWidget::finish() {
  // finishing_ lets the frames' close handlers close for real.
  finishing_ = true;
  ended_ = true;
  QWidget* f = frame_;
  if (f == nullptr) {
    // Never presented, so there is no frame and the widget deletes itself; nothing may touch
    // members afterwards.
    delete this;
    return;
  }
  f->hide();
  delete f;  // and this widget, its child
}

QPushButton* DialogWidget::defaultButton() const {
  // A control marked default wins over a row button; in each list the first one marked is used.
  for (size_t i = 0; i < desc_.controls.size(); ++i) {
    if (desc_.controls[i].isDefault) return static_cast<QPushButton*>(widgets_[i]);
  }
  for (size_t b = 0; b < desc_.buttons.size(); ++b) {
    if (desc_.buttons[b].isDefault) return buttons_[b];
  }
  return nullptr;
}

bool DialogWidget::wantsKey(QKeyEvent* e) const {
  const int code = keyCodeOf(e);
  // A key code of 0 is never a hot key.
  return code != 0 && hotKeys_.count(code) != 0;
}

bool DialogWidget::takeKey(QKeyEvent* e) {
  // Hot keys are checked first, so a hot key on Escape or Return overrides both.
  if (wantsKey(e)) {
    Event ev;
    ev.kind = Event::Kind::kHotKey;
    ev.code = keyCodeOf(e);
    post(std::move(ev));
    return true;
  }
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    userClosed();
    return true;
  }
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
      (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    QWidget* f = QApplication::focusWidget();
    const int focus = focusedControl();
    if (focus >= 0) {
      const ControlKind k = desc_.controls[static_cast<size_t>(focus)].kind;
      // Returning false lets the memo insert a line break.
      if (k == ControlKind::kMultiLineEdit) return false;  // a new line
    }
    // A focused button, control or row button alike, is clicked.
    if (auto* b = dynamic_cast<QPushButton*>(f)) {
      b->click();
      return true;
    }
    if (QPushButton* d = defaultButton()) {
      // Return is consumed even when the default button is disabled.
      if (d->isEnabled()) d->click();
      return true;
    }
  }
  // Any other key goes on to the focused widget.
  return false;
}

QWidget* DialogWidget::controlWidget(int control) const {
  // Out-of-range indexes give null.
  return control >= 0 && static_cast<size_t>(control) < widgets_.size()
             ? widgets_[static_cast<size_t>(control)]
             : nullptr;
}

QPushButton* DialogWidget::rowButton(int button) const {
  return button >= 0 && static_cast<size_t>(button) < buttons_.size()
             ? buttons_[static_cast<size_t>(button)]
             : nullptr;
}

}  // namespace gui::qt
