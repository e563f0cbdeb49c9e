/*
 * Runs posted std::function calls on the receiver's thread by wrapping each one in a CallEvent and
 * sending it through Qt's event queue. In a ThreadSanitizer build, post() marks a release on the
 * event's address and customEvent() an acquire on it, so the detector sees the hand-over that Qt
 * performs under its own locks.
 */
#include "gui/qt/call_receiver.h"

#include <utility>

#include <QCoreApplication>
#include <QEvent>

#if defined(__SANITIZE_THREAD__)
#define VENDORLIST_TSAN_ANNOTATE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VENDORLIST_TSAN_ANNOTATE 1
#endif
#endif

#ifdef VENDORLIST_TSAN_ANNOTATE
#include <sanitizer/tsan_interface.h>
#endif

namespace gui::qt {

namespace {

// What one thread did before handOver(p) happens before what another does after takeOver(p).
#ifdef VENDORLIST_TSAN_ANNOTATE
void handOver(const void* p) { __tsan_release(const_cast<void*>(p)); }
void takeOver(const void* p) { __tsan_acquire(const_cast<void*>(p)); }
#else
void handOver(const void*) {}
void takeOver(const void*) {}
#endif

// Registered during static initialisation; customEvent() runs only events of this type.
const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class CallEvent : public QEvent {
 public:
  explicit CallEvent(std::function<void()> fn) : QEvent(kCallEvent), fn_(std::move(fn)) {}
  void run() { fn_(); }

 private:
  std::function<void()> fn_;
};

}  // namespace

void CallReceiver::post(std::function<void()> fn) {
  auto* event = new CallEvent(std::move(fn));
  // The release must come before postEvent, since the receiving thread may run the event at once.
  handOver(event);
  QCoreApplication::postEvent(this, event);  // takes the event; deleted after it ran
}

void CallReceiver::customEvent(QEvent* event) {
  takeOver(event);
  // The acquire comes before anything reads the event; events of other types are ignored.
  if (event->type() == kCallEvent) static_cast<CallEvent*>(event)->run();
}

void takeOverEvent(const QEvent* event) { takeOver(event); }

}  // namespace gui::qt
