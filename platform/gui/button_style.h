// The look of push buttons: colours for each state, a vertical gradient, rounded corners, an
// outline and fonts, set once for the whole process by the site settings and applied by the Qt
// backend to every push button it creates afterwards.
//
// Two styles are kept: one for the push-button controls of a dialog's control list and one for
// the buttons of a dialog's button row (OK, Cancel, custom buttons). Unset, buttons keep the
// toolkit's look.
//
// Thread safety: the setters and getters may be called from any thread (guarded by a mutex);
// a dialog shown after a setter returns uses the new style.
#pragma once

#include <optional>
#include <string>

#include "colors.h"

namespace gui {

struct ButtonStyle {
  int bitmapOffset = 0;        // pixels between a button's picture and its caption
  Rgb fgColor{0, 0, 0};        // normal
  Rgb bgColor{192, 192, 192};
  Rgb fgColorMouse{0, 0, 0};   // the mouse is over the button
  Rgb bgColorMouse{158, 182, 205};
  Rgb fgColorSelected{0, 0, 0};  // the button has the focus (or is the default one)
  Rgb bgColorSelected{222, 255, 189};
  Rgb fgColorClick{0, 0, 0};   // pressed
  Rgb bgColorClick{222, 255, 189};
  int gradientStep = 0;        // 0: flat; each step lightens the top of the gradient a little
  bool gradientReverse = false;  // light at the bottom instead of the top
  int radius = 0;              // corner radius in pixels
  bool outline = false;        // a one-pixel border in borderColor
  Rgb borderColor{0, 0, 0};
  std::string font;            // "8.Arial Bold"; empty: the dialog's font
  std::string mouseOverFont;   // the font while the mouse is over the button; empty: `font`
  double mouseOverScale = 1.0;  // growth of the picture while the mouse is over the button
  double bitmapScale = 1.0;     // scale of the picture

  friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;
};

// Push-button controls of control lists.
void setPushButtonStyle(std::optional<ButtonStyle> style);
std::optional<ButtonStyle> pushButtonStyle();

// The buttons of dialogs' button rows.
void setRowButtonStyle(std::optional<ButtonStyle> style);
std::optional<ButtonStyle> rowButtonStyle();

}  // namespace gui
