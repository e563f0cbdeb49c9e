/*
 * Looks up the named variable and turns its text into a colour list, or gives an empty list when
 * it holds no text.
 */
#include "colour_text.h"

#include "runtime/variables.h"
#include "settings/colour_text.h"

namespace ui {

rt::Value colourListOf(std::string_view name) {
  const rt::Value v = rt::var(name);
  return v.isText() ? settings::colourList(v.text()) : rt::Value::array();
}

}  // namespace ui
