#include "host/server/waiting_pool.h"

#include <exception>
#include <utility>

namespace vantiquery {

WaitingPool::WaitingPool(int threads, size_t max_queued, FaultReporter on_fault)
    : max_queued_(max_queued),
      on_fault_(std::move(on_fault)),
      thread_count_(static_cast<size_t>(threads)) {
  threads_.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WaitingPool::~WaitingPool() { Stop(); }

bool WaitingPool::TrySubmit(std::function<void()> job) {
  {
    MutexLock lock(mutex_);
    // A job beyond the free threads waits in the queue; threads not started yet count as
    // free, so the bound does not depend on how fast they start.
    if (stopping_ || running_ + queue_.size() >= thread_count_ + max_queued_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.Signal();
  return true;
}

void WaitingPool::Close() {
  std::deque<std::function<void()>> dropped;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.SignalAll();
  // The dropped jobs are destroyed here, outside the lock: what they hold (a connection
  // waiting for its answer) may take locks of its own when released.
}

void WaitingPool::Stop() {
  Close();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void WaitingPool::Work() {
  mutex_.Lock();
  for (;;) {
    while (!stopping_ && queue_.empty()) wake_.Wait();
    if (stopping_) break;
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    mutex_.Unlock();
    try {
      job();
    } catch (const std::exception& error) {
      if (on_fault_) on_fault_(std::string("a waiting job failed: ") + error.what());
    } catch (...) {
      if (on_fault_) on_fault_("a waiting job failed with an exception of an unknown type");
    }
    job = nullptr;  // release what the job holds before taking the lock again
    mutex_.Lock();
    --running_;
  }
  mutex_.Unlock();
}

}  // namespace vantiquery
