#include "printer/qt/gui_call.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include "gui/backend.h"
#include "gui/qt/call_receiver.h"

namespace printer::qt {

namespace {

// The object every queued call is posted to; it lives on the GUI thread for the whole run.
QPointer<gui::qt::CallReceiver>& bridge() {
  static QPointer<gui::qt::CallReceiver> b;
  return b;
}

}  // namespace

void installGuiBridge() {
  if (bridge()) return;
  bridge() = new gui::qt::CallReceiver(QCoreApplication::instance());
}

bool onGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

bool postToGui(std::function<void()> fn) {
  if (onGuiThread()) {
    fn();
    return true;
  }
  gui::qt::CallReceiver* target = bridge();
  if (target == nullptr) return false;  // no GUI (it has gone): nothing can be shown
  target->post(std::move(fn));
  return true;
}

bool programClosing() { return gui::backend()->closing(); }

void pumpOnce() {
  if (onGuiThread()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  } else {
    QThread::msleep(20);
  }
}

}  // namespace printer::qt
