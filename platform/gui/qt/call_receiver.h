#pragma once

#include <functional>

#include <QObject>

class QEvent;

namespace gui::qt {

// Runs calls handed over from other threads on the thread this object lives on (the GUI
// thread), in the order they were posted. Deleting the receiver drops the calls it has not run.
//
// Qt moves a posted event from one thread to another under its own locks, which a
// ThreadSanitizer build cannot see; a call posted through here marks the hand-over itself, so
// that such a build sees that everything the posting thread did before post() happens before
// the call runs, and reports only real races.
//
// Thread safety: post() may be called from any thread.
class CallReceiver : public QObject {
 public:
  using QObject::QObject;

  void post(std::function<void()> fn);

 protected:
  void customEvent(QEvent* event) override;
};

// For code that reads an event another thread may have posted before Qt's dispatch has run
// (an application-wide event filter): marks the posting thread's writes as seen. Does nothing
// outside a ThreadSanitizer build.
void takeOverEvent(const QEvent* event);

}  // namespace gui::qt
