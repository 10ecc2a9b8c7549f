// Gate: holds the threads that Pass it until the test opens it, and tells the test how
// many are being held. Used to keep handlers or pool jobs busy on purpose.
//
// Thread-safety: every member from any thread.

#ifndef VANTIQUERY_TESTS_SERVER_GATE_H_
#define VANTIQUERY_TESTS_SERVER_GATE_H_

#include <chrono>

#include "src/frame/mutex.h"
#include "src/frame/thread_annotations.h"

namespace vantiquery {

class Gate {
 public:
  Gate() = default;
  // Opens the gate and waits until every held thread has left it, so that a test that
  // ends early (a failed assertion) neither hangs nor leaves a thread in a destroyed gate.
  ~Gate() {
    MutexLock lock(mutex_);
    open_ = true;
    changed_.SignalAll();
    while (held_ != 0) changed_.Wait();
  }
  Gate(const Gate&) = delete;  // threads wait on it by address
  Gate& operator=(const Gate&) = delete;

  // Waits until the gate is open.
  void Pass() {
    MutexLock lock(mutex_);
    ++held_;
    changed_.SignalAll();
    while (!open_) changed_.Wait();
    --held_;
    changed_.SignalAll();
  }

  // Whether `count` threads are held within `patience`.
  bool WaitUntilHeld(int count, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    MutexLock lock(mutex_);
    while (held_ < count) {
      if (!changed_.WaitUntil(deadline)) return held_ >= count;
    }
    return true;
  }

  int held() {
    MutexLock lock(mutex_);
    return held_;
  }

  void Open() {
    MutexLock lock(mutex_);
    open_ = true;
    changed_.SignalAll();
  }

 private:
  Mutex mutex_;
  CondVar changed_{mutex_};
  int held_ GUARDED_BY(mutex_) = 0;
  bool open_ GUARDED_BY(mutex_) = false;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_SERVER_GATE_H_
