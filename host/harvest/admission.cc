/*
 * Limits how much work is let in, by rate and by number running. ClientLimiter answers at once,
 * with a wait when it refuses, while HarvestSlots and EngineLimiter can block the caller until a
 * place frees or the deadline passes. Each granted Acquire needs exactly one Release and a refused
 * one needs none, as the counts are not checked. TokenBucket takes no lock itself; the limiters
 * use theirs under their own mutex.
 */
#include "host/harvest/admission.h"

#include <algorithm>
#include <cmath>

namespace vantiquery {

TokenBucket::TokenBucket(double rate, double burst, SteadyTime now)
    : rate_(rate), burst_(burst), level_(burst), at_(now) {}

// Works out the refill on demand, without a timer. With rate 2, burst 5 and level 1, the level is
// 4 after 1.5 seconds and stops at 5 from 2 seconds on. A time before at_ adds nothing.
double TokenBucket::Level(SteadyTime now) const {
  const double seconds = std::chrono::duration<double>(now - at_).count();
  return std::min(burst_, level_ + std::max(0.0, seconds) * rate_);
}

bool TokenBucket::TryTake(SteadyTime now) {
  level_ = Level(now);
  // Never moves back, or the same stretch of time would be credited twice.
  at_ = std::max(at_, now);
  if (level_ < 1) return false;
  level_ -= 1;
  return true;
}

std::chrono::milliseconds TokenBucket::TimeUntilToken(SteadyTime now) const {
  const double missing = 1 - Level(now);
  if (missing <= 0) return std::chrono::milliseconds(0);
  // Rounded up so that the caller does not come back just short of a token: at rate 0.5 and level
  // 0.25, 0.75 is missing, which takes 1500 ms.
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(missing / rate_ * 1000)));
}

bool TokenBucket::Full(SteadyTime now) const { return Level(now) >= burst_; }

ClientLimiter::ClientLimiter(double per_minute, int burst, size_t max_clients)
    : rate_(per_minute / 60), burst_(burst), max_clients_(max_clients) {}

std::optional<std::chrono::seconds> ClientLimiter::Refusal(const std::string& client,
                                                           SteadyTime now) {
  MutexLock lock(mutex_);
  auto found = buckets_.find(client);
  if (found == buckets_.end()) {
    if (buckets_.size() >= max_clients_) Forget(now);
    found = buckets_.emplace(client, TokenBucket(rate_, burst_, now)).first;
  }
  if (found->second.TryTake(now)) return std::nullopt;
  const auto wait = found->second.TimeUntilToken(now);
  // Whole seconds, rounded up and at least 1: 1500 ms becomes 2.
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(wait));
}

void ClientLimiter::Forget(SteadyTime now) {
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    // A full bucket equals the one a new client gets, so dropping it loses nothing.
    it = it->second.Full(now) ? buckets_.erase(it) : std::next(it);
  }
  // Every client in the table is busy: the oldest entries go, so memory stays bounded.
  while (buckets_.size() >= max_clients_) buckets_.erase(buckets_.begin());
}

HarvestSlots::HarvestSlots(int slots, int queue, const Env& env)
    : slots_(slots), queue_(queue), env_(env) {}

HarvestSlots::Wait HarvestSlots::Acquire(SteadyTime deadline) {
  MutexLock lock(mutex_);
  if (in_use_ < slots_) {
    ++in_use_;
    return Wait::kGranted;
  }
  if (waiting_ >= queue_) return Wait::kQueueFull;
  // A caller that cannot wait does not take a place in the queue from one that can.
  if (env_.SteadyNow() >= deadline) return Wait::kTimedOut;
  ++waiting_;
  while (in_use_ >= slots_) {
    // A time-out counts only if no slot is free; one released just at the deadline is still taken.
    if (!freed_.WaitUntil(deadline) && in_use_ >= slots_) {
      --waiting_;
      return Wait::kTimedOut;
    }
  }
  --waiting_;
  ++in_use_;
  return Wait::kGranted;
}

void HarvestSlots::Release() {
  {
    MutexLock lock(mutex_);
    --in_use_;
  }
  freed_.Signal();
}

int HarvestSlots::in_use() const {
  MutexLock lock(mutex_);
  return in_use_;
}

EngineLimiter::EngineLimiter(const std::vector<Limits>& engines, const Env& env) : env_(env) {
  const SteadyTime now = env_.SteadyNow();
  MutexLock lock(mutex_);
  for (const Limits& limits : engines) {
    std::vector<Engine>& routes = engines_.emplace_back();
    for (size_t route = 0; route < std::max<size_t>(limits.routes, 1); ++route) {
      // The burst is at least 1 because TryTake needs a whole token: at 0.2 per second, a burst of
      // 0.2 would never grant one.
      routes.push_back(
          Engine{limits.max_concurrent, 0,
                 TokenBucket(limits.max_per_second, std::max(1.0, limits.max_per_second), now)});
    }
  }
}

bool EngineLimiter::Acquire(size_t engine, size_t route, SteadyTime deadline) {
  MutexLock lock(mutex_);
  // Engines are numbered from 1, routes from 0.
  if (engine < 1 || engine > engines_.size() || route >= engines_[engine - 1].size()) return false;
  for (;;) {
    Engine& state = engines_[engine - 1][route];
    const SteadyTime now = env_.SteadyNow();
    // The place is tested first, so that no token is spent while every place is taken.
    if (state.running < state.max_concurrent && state.rate.TryTake(now)) {
      ++state.running;
      return true;
    }
    if (now >= deadline) return false;
    // A place frees with a Release; a token comes with time.
    SteadyTime wake = deadline;
    if (state.running < state.max_concurrent)
      wake = std::min(wake, now + state.rate.TimeUntilToken(now));
    changed_.WaitUntil(wake);
  }
}

void EngineLimiter::Release(size_t engine, size_t route) {
  {
    MutexLock lock(mutex_);
    if (engine >= 1 && engine <= engines_.size() && route < engines_[engine - 1].size()) {
      --engines_[engine - 1][route].running;
    }
  }
  // Waiters for every engine and route share this condition, so waking just one might pick a
  // waiter that this place does not serve.
  changed_.SignalAll();
}

}  // namespace vantiquery
