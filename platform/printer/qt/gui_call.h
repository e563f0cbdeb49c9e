// Calls from the print layer's threads into the Qt GUI thread.
//
// Widgets live on the GUI thread only. A report thread that needs one (the printer dialog, the
// preview, the PDF viewer) queues a request to the GUI thread and waits on a future for the
// answer; the GUI thread never waits for a report thread. A window the user answers is opened
// without a nested event loop: it fulfils its promise when it closes. On the GUI thread itself
// the same calls run directly and a wait keeps the GUI running.
//
// While a report thread waits, the program may close (the dialog library's backend says so);
// the wait then ends as cancelled and the window is closed, so that the thread can be joined.
//
// Thread safety: every function may be called from any thread once installGuiBridge() ran.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace printer::qt {

// REQUIRES: the GUI thread, with a QApplication. Idempotent.
void installGuiBridge();
bool onGuiThread();
// Runs `fn` on the GUI thread: now when called there, else queued (not waiting). False when
// there is no GUI thread to run it (fn is dropped).
bool postToGui(std::function<void()> fn);
// Whether the program is closing (the main window has closed).
bool programClosing();
// Keeps the GUI running for a moment (GUI thread), or sleeps briefly (other threads).
void pumpOnce();

// Runs `fn` on the GUI thread and returns its result (fn must not wait for the user).
template <typename T>
T callOnGui(std::function<T()> fn) {
  if (onGuiThread()) return fn();
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> future = promise->get_future();
  if (!postToGui([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); })) return T{};
  return future.get();
}

// Waits for the answer of a window the user closes. When the program closes first, runs
// `closeWindow` on the GUI thread and answers `cancelled`.
template <typename T>
T waitForUser(std::shared_future<T> answer, std::function<void()> closeWindow, T cancelled) {
  using namespace std::chrono_literals;
  while (answer.wait_for(0ms) != std::future_status::ready) {
    if (programClosing()) {
      postToGui(std::move(closeWindow));
      return cancelled;
    }
    if (onGuiThread()) {
      pumpOnce();
    } else {
      answer.wait_for(50ms);
    }
  }
  return answer.get();
}

}  // namespace printer::qt
