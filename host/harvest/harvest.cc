#include "host/harvest/harvest.h"

#include <utility>

namespace vantiquery {

const char* ResultKindName(HarvestResult::Kind kind) {
  switch (kind) {
    case HarvestResult::Kind::kCached:
      return "cached";
    case HarvestResult::Kind::kPartial:
      return "partial";
    case HarvestResult::Kind::kKeptEarlier:
      return "kept earlier";
    case HarvestResult::Kind::kFailed:
      return "failed";
    case HarvestResult::Kind::kNotStarted:
      return "not started";
  }
  return "?";
}

bool LeftCached(const HarvestResult& result) {
  return result.kind == HarvestResult::Kind::kCached ||
         result.kind == HarvestResult::Kind::kPartial ||
         result.kind == HarvestResult::Kind::kKeptEarlier;
}

Harvest::Harvest(std::u16string keyword, std::u16string code, size_t engine_count,
                 SteadyTime deadline)
    : keyword_(std::move(keyword)), code_(std::move(code)), deadline_(deadline) {
  MutexLock lock(mutex_);
  runs_.resize(engine_count);
}

std::optional<EngineRun> Harvest::WaitForEngine(size_t engine, SteadyTime until) const {
  MutexLock lock(mutex_);
  if (engine < 1 || engine > runs_.size()) return std::nullopt;
  while (!runs_[engine - 1] && !result_) {
    // The run is looked at once more after a time-out, so one that arrived just at the deadline is
    // still returned.
    if (!changed_.WaitUntil(until) && !runs_[engine - 1]) return std::nullopt;
  }
  // Empty when the result came without this engine's run.
  return runs_[engine - 1];
}

std::optional<HarvestResult> Harvest::WaitForResult(SteadyTime until) const {
  MutexLock lock(mutex_);
  while (!result_) {
    if (!changed_.WaitUntil(until) && !result_) return std::nullopt;
  }
  return result_;
}

std::optional<HarvestResult> Harvest::result() const {
  MutexLock lock(mutex_);
  return result_;
}

bool Harvest::WaitUntilFinished(SteadyTime until) const {
  MutexLock lock(mutex_);
  while (!finished_) {
    if (!changed_.WaitUntil(until) && !finished_) return false;
  }
  return true;
}

bool Harvest::finished() const {
  MutexLock lock(mutex_);
  return finished_;
}

std::chrono::steady_clock::time_point Harvest::finished_at() const {
  MutexLock lock(mutex_);
  return finished_at_;
}

void Harvest::EngineEnded(EngineRun run) {
  {
    MutexLock lock(mutex_);
    // A run that ends after the result is still stored, but leaves the result as it is.
    if (run.engine >= 1 && run.engine <= runs_.size()) runs_[run.engine - 1] = std::move(run);
  }
  changed_.SignalAll();
}

void Harvest::Resolve(HarvestResult result) {
  {
    MutexLock lock(mutex_);
    // The first result stands; a later one is dropped, so waiters never see it change.
    if (!result_) result_ = std::move(result);
  }
  changed_.SignalAll();
}

void Harvest::Finish(SteadyTime now) {
  {
    MutexLock lock(mutex_);
    if (!result_) result_ = HarvestResult{};
    finished_ = true;
    finished_at_ = now;
  }
  changed_.SignalAll();
}

}  // namespace vantiquery
