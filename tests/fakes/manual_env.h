// An Env for tests: its clocks run with the machine's plus what the test moved them on by,
// and its threads can be made to fail to start, as a machine out of threads makes them.

#ifndef VANTIQUERY_TESTS_FAKES_MANUAL_ENV_H_
#define VANTIQUERY_TESTS_FAKES_MANUAL_ENV_H_

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "host/base/env.h"

namespace vantiquery {

class ManualEnv : public EnvWrapper {
 public:
  ManualEnv() : EnvWrapper(DefaultEnv()) {}

  DateTime Now() const override {
    const double days = std::chrono::duration<double>(ahead()).count() / kSecondsPerDay;
    return DaysBefore(target().Now(), -days);
  }
  SteadyTime SteadyNow() const override { return target().SteadyNow() + ahead(); }
  WallTime WallNow() const override {
    return target().WallNow() + std::chrono::duration_cast<WallTime::duration>(ahead());
  }
  std::thread StartThread(std::function<void()> work) override {
    if (fail_threads_) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    return target().StartThread(std::move(work));
  }

  // Moves every clock on by `by`.
  void Advance(std::chrono::nanoseconds by) { ahead_ += by.count(); }
  // From now on, no thread starts (true) or every one does (false).
  void FailThreads(bool fail) { fail_threads_ = fail; }

 private:
  std::chrono::nanoseconds ahead() const { return std::chrono::nanoseconds(ahead_.load()); }

  std::atomic<int64_t> ahead_{0};
  std::atomic<bool> fail_threads_{false};
};

}  // namespace vantiquery

#endif  // VANTIQUERY_TESTS_FAKES_MANUAL_ENV_H_
