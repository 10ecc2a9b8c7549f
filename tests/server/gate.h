// Gate: holds the threads that Pass it until the test opens it, and tells the test how
// many are being held. Used to keep handlers or pool jobs busy on purpose.
//
// Thread-safety: every member from any thread.

#ifndef VANTIQUERY_TESTS_SERVER_GATE_H_
#define VANTIQUERY_TESTS_SERVER_GATE_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vantiquery {

class Gate {
 public:
  Gate() = default;
  // Opens the gate and waits until every held thread has left it, so that a test that
  // ends early (a failed assertion) neither hangs nor leaves a thread in a destroyed gate.
  ~Gate() {
    std::unique_lock lock(mutex_);
    open_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return held_ == 0; });
  }
  Gate(const Gate&) = delete;  // threads wait on it by address
  Gate& operator=(const Gate&) = delete;

  // Waits until the gate is open.
  void Pass() {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --held_;
    changed_.notify_all();
  }

  // Whether `count` threads are held within `patience`.
  bool WaitUntilHeld(int count, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return held_ >= count; });
  }

  int held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;       // guarded by mutex_
  bool open_ = false;  // guarded by mutex_
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_SERVER_GATE_H_
