#include "gui/qt/call_receiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>

namespace gui::qt {
namespace {

constexpr int kWaitMs = 10000;

// Calls posted from other threads run on the receiver's thread, each once, in the order each
// thread posted them; what a thread wrote before posting is seen by its call.
TEST(CallReceiverTest, CallsFromOtherThreadsRunOnItsThreadInOrder) {
  CallReceiver receiver;
  constexpr int kThreads = 3;
  constexpr int kCalls = 200;
  std::vector<std::vector<int>> seen(kThreads);  // touched only on the GUI thread
  std::atomic<int> offThread{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        auto payload = std::make_shared<std::vector<int>>(16, i);  // written before post()
        receiver.post([&, t, payload] {
          if (QThread::currentThread() != receiver.thread()) ++offThread;
          seen[t].push_back((*payload)[15]);
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const auto& s : seen) {
          if (s.size() < kCalls) return false;
        }
        return true;
      },
      kWaitMs));
  QCoreApplication::processEvents();  // nothing more may come
  EXPECT_EQ(offThread.load(), 0);
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(s[i], i);
  }
}

// A receiver deleted before its calls ran drops them: the calls never run, and what they hold
// is released.
TEST(CallReceiverTest, DeletingTheReceiverDropsTheCallsNotYetRun) {
  auto* receiver = new CallReceiver;
  bool ran = false;
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  std::thread poster([&, h = std::move(held)]() mutable {
    receiver->post([&ran, h] { ran = true; });
  });
  poster.join();
  delete receiver;
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace gui::qt
