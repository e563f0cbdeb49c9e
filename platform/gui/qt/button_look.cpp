/*
 * Turns a ButtonStyle into a Qt style sheet and fonts on a QPushButton. buttonStyleSheet writes
 * one base rule for border, radius and padding, then one colour rule per state through stateRule;
 * the rules carry equal weight, so the later ones win and pressed overrides hover, which overrides
 * focus and default. styleButton sets that sheet and the normal font and, only when a hover font
 * is given, installs a HoverFont filter whose parent is the button, so it is deleted with it.
 */
#include "button_look.h"

#include <QColor>
#include <QEvent>
#include <QObject>
#include <QPushButton>

#include "qt_convert.h"

namespace gui::qt {

namespace {

QColor qc(Rgb c) { return QColor(c.r, c.g, c.b); }

// The rules of one state.
QString stateRule(const QString& selector, const ButtonStyle& s, Rgb fg, Rgb bg) {
  const QColor base = qc(bg);
  // Each step lightens the far end of the gradient by 4 per cent.
  const QColor light = base.lighter(100 + 4 * std::max(0, s.gradientStep));
  // The lightened colour is normally the top stop; gradientReverse swaps the stops so the light
  // end is at the bottom.
  const QColor top = s.gradientReverse ? base : light;
  const QColor bottom = s.gradientReverse ? light : base;
  QString rule = selector + " { color: " + qc(fg).name() + "; ";
  // A step of 0 or less gives a flat background; a step of 3 gives lighter(112), a far end 12 per
  // cent brighter than bg.
  if (s.gradientStep > 0) {
    rule += "background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 " + top.name() +
            ", stop:1 " + bottom.name() + "); ";
  } else {
    rule += "background-color: " + base.name() + "; ";
  }
  return rule + "}\n";
}

// Switches the button's font while the mouse is over it.
class HoverFont : public QObject {
 public:
  HoverFont(QPushButton* button, QFont normal, QFont hover)
      : QObject(button), normal_(std::move(normal)), hover_(std::move(hover)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // styleButton installs this filter only on the button it belongs to, so the cast holds.
    auto* b = static_cast<QPushButton*>(watched);
    if (event->type() == QEvent::Enter) b->setFont(hover_);
    if (event->type() == QEvent::Leave) b->setFont(normal_);
    // Returning false lets the button still handle the enter and leave events itself.
    return false;
  }

 private:
  QFont normal_;
  QFont hover_;
};

}  // namespace

QString buttonStyleSheet(const ButtonStyle& s) {
  QString sheet = "QPushButton { ";
  sheet += s.outline ? "border: 1px solid " + qc(s.borderColor).name() + "; "
                     : QString("border: none; ");
  // A negative radius is clamped to 0 pixels.
  sheet += QString("border-radius: %1px; padding: 2px 8px; }\n").arg(std::max(0, s.radius));
  sheet += stateRule("QPushButton", s, s.fgColor, s.bgColor);
  sheet += stateRule("QPushButton:focus", s, s.fgColorSelected, s.bgColorSelected);
  sheet += stateRule("QPushButton:default", s, s.fgColorSelected, s.bgColorSelected);
  sheet += stateRule("QPushButton:hover", s, s.fgColorMouse, s.bgColorMouse);
  sheet += stateRule("QPushButton:pressed", s, s.fgColorClick, s.bgColorClick);
  return sheet;
}

void styleButton(QPushButton* button, const ButtonStyle& style, const QFont& base) {
  button->setStyleSheet(buttonStyleSheet(style));
  const QFont normal = fontFrom(style.font, base);
  button->setFont(normal);
  // Without a hover font no filter is installed and the font stays `normal`.
  if (!style.mouseOverFont.empty()) {
    button->installEventFilter(
        new HoverFont(button, normal, fontFrom(style.mouseOverFont, base)));
  }
}

}  // namespace gui::qt
