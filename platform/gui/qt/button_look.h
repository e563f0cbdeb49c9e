// Applying a ButtonStyle (gui/button_style.h) to a QPushButton.
//
// The colours of the four states become a style sheet on the button: normal; with the focus or
// as the default button ("selected"); under the mouse; pressed, in rising precedence. Each state's
// background is a vertical gradient that lightens toward the top by `gradientStep` (toward the
// bottom when `gradientReverse`); `radius` rounds the corners; `outline` draws a one-pixel
// border. The fonts are set on the widget: `font` always, `mouseOverFont` while the mouse is
// over the button (a style sheet cannot change a widget's font by state). The picture settings
// (`bitmapOffset`, `bitmapScale`, `mouseOverScale`) apply to buttons with pictures, which the
// dialogs here do not have.
//
// Thread safety: GUI thread.
#pragma once

#include <QFont>
#include <QString>

#include "gui/button_style.h"

class QPushButton;

namespace gui::qt {

// The style sheet of a style (tests compare it).
QString buttonStyleSheet(const ButtonStyle& style);

// Styles `button`; `base` is the font the button would have without the style.
void styleButton(QPushButton* button, const ButtonStyle& style, const QFont& base);

}  // namespace gui::qt
