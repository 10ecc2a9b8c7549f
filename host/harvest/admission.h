// What the site lets start, and when: the limits that keep one visitor, or a crowd, from
// making the site ask the engines without bound.
//
//   TokenBucket    a rate with a burst: `rate` tokens a second, at most `burst` saved
//   ClientLimiter  a bucket per client address, for starting harvests (429 beyond)
//   HarvestSlots   harvests at once on this host, and a bounded queue of searches
//                  waiting for one (503 beyond)
//   EngineLimiter  each engine's fetches at once and a second on each of its routes, across
//                  all harvests (an engine counts what each source address asks)
//
// Times are steady-clock times passed in or read from the Env given, so that the rules are
// tested without sleeping.
//
// Thread-safety: ClientLimiter, HarvestSlots and EngineLimiter are safe to share;
// TokenBucket is a value guarded by its owner.

#ifndef VANTIQUERY_HOST_HARVEST_ADMISSION_H_
#define VANTIQUERY_HOST_HARVEST_ADMISSION_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/base/env.h"
#include "src/frame/mutex.h"

namespace vantiquery {

class TokenBucket {
 public:
  // Starts full. REQUIRES: rate > 0, burst >= 1.
  TokenBucket(double rate, double burst, SteadyTime now);

  // Takes a token when there is one at `now`; otherwise takes none and says how long
  // until there will be.
  bool TryTake(SteadyTime now);
  std::chrono::milliseconds TimeUntilToken(SteadyTime now) const;
  // Whether the bucket is full at `now` (a client that has been quiet long enough).
  bool Full(SteadyTime now) const;

 private:
  double Level(SteadyTime now) const;

  double rate_;
  double burst_;
  double level_;
  SteadyTime at_;
};

class ClientLimiter {
 public:
  // `per_minute` harvests a client may start a minute, `burst` of them at once.
  // `max_clients` bounds the memory: beyond it, clients whose buckets are full are
  // forgotten (they lose nothing).
  ClientLimiter(double per_minute, int burst, size_t max_clients = 100000);

  // Nothing when `client` may start a harvest at `now` (it is counted); otherwise how long
  // it must wait, for the Retry-After of its 429.
  std::optional<std::chrono::seconds> Refusal(const std::string& client, SteadyTime now)
      EXCLUDES(mutex_);

 private:
  void Forget(SteadyTime now) REQUIRES(mutex_);

  const double rate_;
  const double burst_;
  const size_t max_clients_;
  Mutex mutex_;
  std::unordered_map<std::string, TokenBucket> buckets_ GUARDED_BY(mutex_);
};

class HarvestSlots {
 public:
  // `slots` harvests at once; up to `queue` more wait for one. REQUIRES: `env` outlives
  // the object.
  HarvestSlots(int slots, int queue, const Env& env);

  enum class Wait { kGranted, kQueueFull, kTimedOut };
  // A slot, waiting in the queue until `deadline` when all are taken.
  Wait Acquire(SteadyTime deadline) EXCLUDES(mutex_);
  void Release() EXCLUDES(mutex_);
  int in_use() const EXCLUDES(mutex_);

 private:
  const int slots_;
  const int queue_;
  const Env& env_;
  mutable Mutex mutex_;
  CondVar freed_{mutex_};
  int in_use_ GUARDED_BY(mutex_) = 0;
  int waiting_ GUARDED_BY(mutex_) = 0;
};

class EngineLimiter {
 public:
  struct Limits {
    int max_concurrent = 4;
    double max_per_second = 2;
    size_t routes = 1;  // each route has these limits of its own
  };
  // One entry per engine, numbered from 1, their buckets full. REQUIRES: `env` outlives
  // the object.
  EngineLimiter(const std::vector<Limits>& engines, const Env& env);

  // A fetch of engine `engine` on its route `route` (from 0) may start: one of the
  // route's places and one of its tokens are taken, waiting until `deadline` for them.
  // False when the deadline came first (nothing is taken then).
  bool Acquire(size_t engine, size_t route, SteadyTime deadline) EXCLUDES(mutex_);
  // The fetch has ended: its place is free again.
  void Release(size_t engine, size_t route) EXCLUDES(mutex_);

 private:
  struct Engine {
    int max_concurrent;
    int running = 0;
    TokenBucket rate;
  };

  const Env& env_;
  Mutex mutex_;
  CondVar changed_{mutex_};
  std::vector<std::vector<Engine>> engines_ GUARDED_BY(mutex_);  // by engine, then route
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_ADMISSION_H_
