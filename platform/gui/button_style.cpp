/*
 * Stores the push-button and button-row styles in function-local statics behind one shared mutex;
 * each getter returns a copy taken under the lock, so no caller reads a half-written style.
 */
#include "button_style.h"

#include <mutex>

namespace gui {

namespace {

// Built on first use, so calls made during static initialisation still find the mutex.
std::mutex& styleMutex() {
  static std::mutex m;
  return m;
}
std::optional<ButtonStyle>& pushStyle() {
  static std::optional<ButtonStyle> s;
  return s;
}
std::optional<ButtonStyle>& rowStyle() {
  static std::optional<ButtonStyle> s;
  return s;
}

}  // namespace

void setPushButtonStyle(std::optional<ButtonStyle> style) {
  std::lock_guard lock(styleMutex());
  pushStyle() = std::move(style);
}

std::optional<ButtonStyle> pushButtonStyle() {
  std::lock_guard lock(styleMutex());
  return pushStyle();
}

void setRowButtonStyle(std::optional<ButtonStyle> style) {
  std::lock_guard lock(styleMutex());
  rowStyle() = std::move(style);
}

std::optional<ButtonStyle> rowButtonStyle() {
  std::lock_guard lock(styleMutex());
  return rowStyle();
}

}  // namespace gui
