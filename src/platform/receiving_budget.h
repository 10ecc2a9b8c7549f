// ReceivingBudget: the bytes of response bodies a process holds at once, shared by its
// HTTP clients. A client takes from it as bytes arrive and gives back when its body goes;
// a body that would take the process past the budget fails its exchange, so that many
// large pages at once cannot take the process's memory.
//
// Thread-safety: safe to share between threads.

#ifndef VANTIQUERY_SRC_PLATFORM_RECEIVING_BUDGET_H_
#define VANTIQUERY_SRC_PLATFORM_RECEIVING_BUDGET_H_

#include <atomic>
#include <cstddef>

namespace vantiquery {

class ReceivingBudget {
 public:
  explicit ReceivingBudget(size_t bytes) : limit_(bytes) {}

  ReceivingBudget(const ReceivingBudget&) = delete;  // one count, shared by pointer
  ReceivingBudget& operator=(const ReceivingBudget&) = delete;

  // Takes `bytes`, unless that would go past the budget: then takes nothing.
  bool Take(size_t bytes) {
    size_t used = used_.load(std::memory_order_relaxed);
    do {
      if (bytes > limit_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
  }

  // Gives back `bytes` taken before.
  void Give(size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

  size_t limit() const { return limit_; }
  size_t available() const { return limit_ - used_.load(std::memory_order_relaxed); }

 private:
  const size_t limit_;
  std::atomic<size_t> used_{0};
};

}  // namespace vantiquery

#endif  // VANTIQUERY_SRC_PLATFORM_RECEIVING_BUDGET_H_
