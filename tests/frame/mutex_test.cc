#include "src/frame/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "src/frame/thread_annotations.h"

namespace vantiquery {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

TEST(CondVarTest, WaitUntilReturnsFalseAtItsDeadlineWhenNobodySignals) {
  Mutex mutex;
  CondVar changed(mutex);
  const auto deadline = steady_clock::now() + milliseconds(50);
  MutexLock lock(mutex);
  while (changed.WaitUntil(deadline)) {
    // Woken without a signal: the deadline has not passed yet.
  }
  EXPECT_GE(steady_clock::now(), deadline);
}

TEST(CondVarTest, SignalWakesAWaiterThatGaveTheLockUpWhileItWaited) {
  struct Shared {
    Mutex mutex;
    CondVar changed{mutex};
    bool waiting GUARDED_BY(mutex) = false;
    bool ready GUARDED_BY(mutex) = false;
  } shared;
  bool woken = false;  // the waiter's outcome, read once it has been joined
  std::thread waiter([&] {
    MutexLock lock(shared.mutex);
    shared.waiting = true;
    const auto deadline = steady_clock::now() + seconds(10);
    while (!shared.ready) {
      if (!shared.changed.WaitUntil(deadline)) return;
    }
    woken = true;
  });
  // The waiter sets `waiting` and waits while holding the lock: that this thread can then
  // take the lock shows that the wait gave it up.
  bool signalled = false;
  while (!signalled) {
    {
      MutexLock lock(shared.mutex);
      if (shared.waiting) {
        shared.ready = true;
        shared.changed.Signal();
        signalled = true;
      }
    }
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_TRUE(woken);
}

}  // namespace
}  // namespace vantiquery
