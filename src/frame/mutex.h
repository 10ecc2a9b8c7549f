// Mutex, SharedMutex, their scoped locks and CondVar: the standard library's locks with
// the thread-safety annotations Clang checks (src/frame/thread_annotations.h).
//
// A member that a lock guards says so, and Clang's -Wthread-safety then proves that
// every use of it holds the lock:
//
//   mutable Mutex mutex_;
//   std::deque<Write*> queue_ GUARDED_BY(mutex_);
//
//   void Add(Write* write) {
//     MutexLock lock(mutex_);
//     queue_.push_back(write);
//   }
//
// std::mutex itself carries no annotations in libstdc++, so a member guarded by one
// cannot be checked; these wrappers cost nothing over it.
//
// Thread-safety: every lock and condition variable is meant to be shared by threads;
// each function's locking is stated beside it.

#ifndef VANTIQUERY_FRAME_MUTEX_H_
#define VANTIQUERY_FRAME_MUTEX_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "src/frame/thread_annotations.h"

namespace vantiquery {

class CondVar;

// An exclusive lock that does not nest: a thread that holds it must not take it again.
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;  // threads meet at the lock's address
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  // Tells the analysis that the calling thread holds the lock, where it cannot see so
  // itself. Checks nothing at run time: std::mutex does not know its owner.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds a Mutex from its construction to the end of its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~MutexLock() RELEASE() { mutex_.Unlock(); }
  MutexLock(const MutexLock&) = delete;  // a lock is released once
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// A lock that many readers may hold at once, or one writer alone.
class CAPABILITY("mutex") SharedMutex {
 public:
  SharedMutex() = default;
  SharedMutex(const SharedMutex&) = delete;  // threads meet at the lock's address
  SharedMutex& operator=(const SharedMutex&) = delete;

  // Taken exclusively, to write.
  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }
  // Taken shared, to read.
  void ReaderLock() ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void ReaderUnlock() RELEASE_SHARED() { mutex_.unlock_shared(); }
  // As Mutex::AssertHeld, for the exclusive hold.
  void AssertHeld() const ASSERT_CAPABILITY(this) {}

 private:
  std::shared_mutex mutex_;
};

// Holds a SharedMutex exclusively from its construction to the end of its scope.
class SCOPED_CAPABILITY SharedMutexLock {
 public:
  explicit SharedMutexLock(SharedMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~SharedMutexLock() RELEASE() { mutex_.Unlock(); }
  SharedMutexLock(const SharedMutexLock&) = delete;  // a lock is released once
  SharedMutexLock& operator=(const SharedMutexLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// Holds a SharedMutex shared from its construction to the end of its scope.
class SCOPED_CAPABILITY ReaderMutexLock {
 public:
  explicit ReaderMutexLock(SharedMutex& mutex) ACQUIRE_SHARED(mutex) : mutex_(mutex) {
    mutex_.ReaderLock();
  }
  ~ReaderMutexLock() RELEASE() { mutex_.ReaderUnlock(); }
  ReaderMutexLock(const ReaderMutexLock&) = delete;  // a lock is released once
  ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// A condition variable bound for its life to one Mutex, which every Wait needs held.
// A wait gives the lock up while it sleeps and holds it again when it returns, and may
// return without a signal: callers test their condition in a loop.
//
// REQUIRES (every Wait): the bound Mutex is held by the caller. The analysis cannot
// check this one: it cannot tell that the caller's Mutex is the one bound here, so the
// waits carry no annotation, and to the analysis the caller holds its lock throughout.
class CondVar {
 public:
  explicit CondVar(Mutex& mutex) : mutex_(mutex) {}
  CondVar(const CondVar&) = delete;  // waiters sleep on its address
  CondVar& operator=(const CondVar&) = delete;

  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_.mutex_, std::adopt_lock);
    changed_.wait(lock);
    lock.release();  // the caller goes on holding it
  }

  // Waits until signalled or until `deadline`. Returns false when the deadline has
  // passed, true otherwise (a signal, or a spurious wake-up).
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_.mutex_, std::adopt_lock);
    const std::cv_status status = changed_.wait_until(lock, deadline);
    lock.release();
    return status == std::cv_status::no_timeout;
  }

  // WaitUntil now + `timeout`.
  bool WaitFor(std::chrono::steady_clock::duration timeout) {
    return WaitUntil(std::chrono::steady_clock::now() + timeout);
  }

  // Wakes one waiter, or all of them. The lock need not be held.
  void Signal() { changed_.notify_one(); }
  void SignalAll() { changed_.notify_all(); }

 private:
  Mutex& mutex_;
  std::condition_variable changed_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_FRAME_MUTEX_H_
