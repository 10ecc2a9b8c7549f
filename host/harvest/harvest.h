// Harvest: one keyword's harvest on this host, as the pages and searches that wait on it
// see it: each engine's run as it ends, then the result (what the keyword's cache holds
// now, and why), then its end (every engine's fetch over, its files cleared, its lease
// given back).
//
// The coordinator (harvest_coordinator.h) makes it and reports to it; any number of
// requests wait on it, each until a deadline of its own.
//
// Thread-safety: safe to share between threads.

#ifndef VANTIQUERY_HOST_HARVEST_HARVEST_H_
#define VANTIQUERY_HOST_HARVEST_HARVEST_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/library/cache_files.h"
#include "host/library/engine_download.h"
#include "src/frame/mutex.h"

namespace vantiquery {

struct HarvestResult {
  enum class Kind {
    kCached,       // aggregated: the keyword's index file is fresh for update_days
    kPartial,      // aggregated, though most engines failed: fresh for partial_fresh_minutes
    kKeptEarlier,  // most engines failed: the earlier result, with more items, was kept
    kFailed,       // no engine answered, or the site failed: nothing was cached
    kNotStarted,   // the search was served from the cache after all: no harvest ran
  };
  Kind kind = Kind::kNotStarted;
  size_t item_count = 0;         // the items the keyword's index file holds now (not kFailed)
  std::vector<IndexItem> items;  // those items, as the harvest read them back
  std::vector<EngineRun> engines;
  std::string detail;       // kFailed: what failed, for the operator's log and the page
  bool site_fault = false;  // kFailed: the site's own fault, not the engines'
};

// "cached", "partial", "kept earlier", "failed", "not started".
const char* ResultKindName(HarvestResult::Kind kind);

// Whether a result left the keyword's index file worth serving.
bool LeftCached(const HarvestResult& result);

// What a harvest's lease and its pages' tokens last beyond the harvest's own time: its late
// fetches and its clearing up.
inline constexpr std::chrono::seconds kHarvestLeaseMargin{120};

class Harvest {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  // `deadline`: when the aggregation happens at the latest.
  Harvest(std::u16string keyword, std::u16string code, size_t engine_count, SteadyTime deadline);

  Harvest(const Harvest&) = delete;  // waited on by address
  Harvest& operator=(const Harvest&) = delete;

  const std::u16string& keyword() const { return keyword_; }
  const std::u16string& code() const { return code_; }
  SteadyTime deadline() const { return deadline_; }

  // Engine `engine`'s run once it has ended (from 1); nothing when `until` came first or
  // the harvest has a result without it (the engine was too late).
  std::optional<EngineRun> WaitForEngine(size_t engine, SteadyTime until) const EXCLUDES(mutex_);
  // The result once there is one; nothing when `until` came first.
  std::optional<HarvestResult> WaitForResult(SteadyTime until) const EXCLUDES(mutex_);
  std::optional<HarvestResult> result() const EXCLUDES(mutex_);
  // Whether the harvest has ended by `until`.
  bool WaitUntilFinished(SteadyTime until) const EXCLUDES(mutex_);
  bool finished() const EXCLUDES(mutex_);
  std::chrono::steady_clock::time_point finished_at() const EXCLUDES(mutex_);

  // The coordinator's reports, in this order.
  void EngineEnded(EngineRun run) EXCLUDES(mutex_);
  void Resolve(HarvestResult result) EXCLUDES(mutex_);
  // The harvest has ended at `now`.
  void Finish(SteadyTime now) EXCLUDES(mutex_);

 private:
  const std::u16string keyword_;
  const std::u16string code_;
  const SteadyTime deadline_;
  mutable Mutex mutex_;
  mutable CondVar changed_{mutex_};
  std::vector<std::optional<EngineRun>> runs_ GUARDED_BY(mutex_);
  std::optional<HarvestResult> result_ GUARDED_BY(mutex_);
  bool finished_ GUARDED_BY(mutex_) = false;
  SteadyTime finished_at_ GUARDED_BY(mutex_);
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_HARVEST_H_
