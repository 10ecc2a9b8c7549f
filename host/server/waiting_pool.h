// WaitingPool: a fixed set of threads for work that may wait a long time (a page that
// fetches from the network), with a bounded queue in front of them.
//
// The HTTP server hands it the requests a handler says may wait, so that they never
// hold an I/O thread. When every thread is busy, up to `max_queued` jobs wait in order;
// beyond that TrySubmit refuses at once and the caller answers "busy" rather than letting
// the backlog grow without bound.
//
// A job that throws is caught at the edge of its thread and told to the pool's fault
// reporter; the thread goes on with the next job.
//
// Thread-safety: TrySubmit and Stop may be called from any thread.

#ifndef VANTIQUERY_HOST_SERVER_WAITING_POOL_H_
#define VANTIQUERY_HOST_SERVER_WAITING_POOL_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "src/frame/mutex.h"

namespace vantiquery {

class WaitingPool {
 public:
  // Told what a job threw, on the job's thread.
  using FaultReporter = std::function<void(const std::string& what)>;

  // Starts `threads` threads. REQUIRES: threads >= 1.
  WaitingPool(int threads, size_t max_queued, FaultReporter on_fault = {});
  ~WaitingPool();  // Stop()

  WaitingPool(const WaitingPool&) = delete;  // owns threads
  WaitingPool& operator=(const WaitingPool&) = delete;

  // Runs `job` on a pool thread: at once when one is free, else after the jobs queued
  // before it. Returns false, without running or keeping the job, when `max_queued`
  // jobs are already waiting or the pool is stopping.
  // A job should not throw: what it throws is reported and goes no further.
  bool TrySubmit(std::function<void()> job);

  // Refuses new jobs and destroys the queued ones without running them; the running ones
  // go on. Safe to call more than once.
  void Close();

  // Close(), then waits for the running jobs to return and joins the threads. Safe to
  // call more than once.
  void Stop();

 private:
  void Work() EXCLUDES(mutex_);

  const size_t max_queued_;
  const FaultReporter on_fault_;
  Mutex mutex_;
  CondVar wake_{mutex_};  // the queue or stopping_ changed
  std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
  const size_t thread_count_;
  size_t running_ GUARDED_BY(mutex_) = 0;  // jobs being run
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::vector<std::thread> threads_;
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SERVER_WAITING_POOL_H_
