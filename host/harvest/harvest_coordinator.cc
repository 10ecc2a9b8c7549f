#include "host/harvest/harvest_coordinator.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <utility>

#include "host/harvest/harvest_decision.h"
#include "host/harvest/harvest_engines.h"
#include "host/harvest/uncached_keywords.h"
#include "host/library/cache_files.h"
#include "host/library/library_calls.h"
#include "host/site/harvest_table.h"
#include "src/frame/keyword_forms.h"
#include "src/frame/script_error.h"
#include "src/frame/site_files.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

using std::chrono::seconds;
using std::chrono::steady_clock;

// A harvest that ended here is remembered this long, for its pages and for anew searches.
constexpr auto kRememberedFor = std::chrono::minutes(10);
// Entries are looked over for forgetting once in so many plans.
constexpr size_t kPlansBetweenForgetting = 256;
// How often a search waiting for another host's harvest looks at the lease.
constexpr auto kLeasePoll = std::chrono::milliseconds(200);
// What a lease lasts beyond the harvest's own time: its late fetches and its clearing up.
constexpr auto kLeaseMargin = seconds(120);
// A waiter's margin over the harvest's deadline, for the aggregation itself.
constexpr auto kAggregationMargin = seconds(15);
// Engine result files this old belong to no harvest in flight on any host of the site.
constexpr auto kStaleEngineFiles = std::chrono::minutes(15);
// How often, at most, a harvest's end writes the engines' figures down.
constexpr auto kBetweenFigureSaves = std::chrono::seconds(60);
// How often the keywords no harvest cached are looked over for forgetting.
constexpr auto kBetweenForgetting = std::chrono::hours(24);
// The Retry-After of a search refused because a harvest elsewhere did not end in time.
constexpr seconds kRetryElsewhere(5);

std::vector<EngineLimiter::Limits> EngineLimits(const SiteConfig& config) {
  std::vector<EngineLimiter::Limits> limits;
  for (const EngineConfig& engine : config.engines) {
    limits.push_back({engine.max_concurrent, engine.max_per_second});
  }
  return limits;
}

// Whether a result left the keyword's index file worth serving.
bool Cached(const HarvestResult& result) {
  return result.kind == HarvestResult::Kind::kCached ||
         result.kind == HarvestResult::Kind::kPartial ||
         result.kind == HarvestResult::Kind::kKeptEarlier;
}

}  // namespace

HarvestCoordinator::HarvestCoordinator(Site& site)
    : site_(site),
      tokens_(site.harvest_key()),
      clients_(site.config().harvest.client_per_minute, site.config().harvest.client_burst),
      slots_(site.config().harvest.max_in_flight, site.config().harvest.queue),
      engines_(EngineLimits(site.config()), steady_clock::now()),
      answers_(site) {
  // What a host that stopped in the middle of a harvest left behind.
  if (const size_t swept = SweepStaleEngineFiles(site_, kStaleEngineFiles); swept > 0) {
    site_.Log("removed " + std::to_string(swept) + " engine result files of unfinished harvests");
  }
}

HarvestCoordinator::~HarvestCoordinator() {
  std::vector<Runner> runners;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    runners.swap(runners_);
  }
  for (Runner& runner : runners) runner.thread.join();
}

std::chrono::seconds HarvestCoordinator::token_lifetime() const {
  return seconds(site_.config().site.harvest_seconds) + kLeaseMargin;
}

HarvestCoordinator::Plan HarvestCoordinator::PlanSearch(const std::u16string& keyword, bool anew,
                                                        const std::string& client, bool may_wait) {
  const std::u16string code = KeywordEncode(keyword);
  const HarvestConfig& limits = site_.config().harvest;
  const SteadyTime wait_until =
      steady_clock::now() + seconds(site_.config().site.harvest_seconds) + kAggregationMargin;
  bool counted = false;  // the client's start of a harvest, counted once
  for (;;) {
    Plan plan;
    plan.anew = anew;
    {
      MutexLock lock(mutex_);
      std::shared_ptr<Harvest> recent;  // a harvest of the keyword that has its result
      for (;;) {
        const std::shared_ptr<Harvest> current = entries_[code].current;
        if (!current) break;
        const std::optional<HarvestResult> result = current->result();
        if (!result && current->keyword() == keyword) {
          plan.kind = Plan::Kind::kJoin;
          plan.harvest = current;
          return plan;
        }
        if (result && current->keyword() == keyword && Cached(*result)) {
          recent = current;  // ending: its result is in the cache already
          break;
        }
        // Another keyword with the same code (their files are the same), or a harvest that
        // is ending without a result: it is waited for.
        if (!may_wait) {
          plan.kind = Plan::Kind::kMustWait;
          return plan;
        }
        if (!changed_.WaitUntil(wait_until) && entries_[code].current == current) {
          plan.kind = Plan::Kind::kBusy;
          plan.retry_after = kRetryElsewhere;
          return plan;
        }
      }
      if (!recent && entries_[code].last && entries_[code].last->keyword() == keyword) {
        recent = entries_[code].last;
      }
      if (anew && limits.anew_window_seconds > 0 && recent && recent->result() &&
          Cached(*recent->result()) &&
          (!recent->finished() ||
           steady_clock::now() - recent->finished_at() < seconds(limits.anew_window_seconds)) &&
          IndexFileUsable(keyword)) {
        plan.anew = false;  // harvested just now: that harvest answers
      }
      if (++plans_since_forget_ >= kPlansBetweenForgetting) Forget(steady_clock::now());
    }

    const Prediction prediction = Predict(keyword, code, plan.anew);
    plan.anew = prediction.anew;
    plan.row_time = prediction.prior_time;
    if (!prediction.harvest) return plan;
    if (!may_wait) {
      plan.kind = Plan::Kind::kMustWait;
      return plan;
    }

    if (!counted) {
      if (const std::optional<seconds> wait = clients_.Refusal(client, steady_clock::now())) {
        plan.kind = Plan::Kind::kClientLimit;
        plan.retry_after = *wait;
        return plan;
      }
      counted = true;
    }
    switch (slots_.Acquire(steady_clock::now() + seconds(limits.queue_seconds))) {
      case HarvestSlots::Wait::kGranted:
        break;
      case HarvestSlots::Wait::kQueueFull:
      case HarvestSlots::Wait::kTimedOut:
        plan.kind = Plan::Kind::kBusy;
        plan.retry_after = seconds(std::max(1, limits.queue_seconds));
        return plan;
    }
    Registration registration = Register(keyword, code, wait_until);
    if (!registration.registered) {
      // Another search of the code got in first, or one that is ending did not end in time.
      slots_.Release();
      if (registration.harvest && registration.harvest->keyword() == keyword &&
          !registration.harvest->result()) {
        plan.kind = Plan::Kind::kJoin;
        plan.harvest = std::move(registration.harvest);
        return plan;
      }
      // Another keyword with the same code got in first: it is waited for, above.
      continue;
    }
    const std::optional<std::u16string> holder = TakeLease(code);
    if (!holder) {
      // Another host harvests the keyword: its result is this search's, once it is in.
      Unregister(registration.harvest);
      slots_.Release();
      if (!WaitForLease(code, wait_until)) {
        plan.kind = Plan::Kind::kElsewhere;
        plan.retry_after = kRetryElsewhere;
        return plan;
      }
      plan.anew = false;
      return plan;
    }
    plan.reservation = std::make_unique<Reservation>(
        Reservation::Key(), *this, std::move(registration.harvest), *holder, prediction);
    return plan;
  }
}

HarvestCoordinator::Prediction HarvestCoordinator::Predict(const std::u16string& keyword,
                                                           const std::u16string& code, bool anew) {
  Prediction prediction;
  prediction.anew = anew;
  try {
    std::unique_ptr<SqlConnection> store = site_.OpenStore();
    const KeywordState state = ReadKeywordState(*store, code);
    prediction.row_existed = state.has_row;
    prediction.prior_time = state.update_time;
    // The cached file holds the results of the keyword that was harvested last under this
    // code: another keyword's are not this one's.
    if (state.has_row && !anew && state.harvested && *state.harvested != keyword) {
      prediction.anew = true;
    }
    if (!state.has_row || prediction.anew) {
      prediction.harvest = true;
    } else {
      // As Search judges it: stale when now minus the freshness is later than the row.
      const DateTime oldest_fresh =
          SecondsAfter(site_.Now(), -site_.config().site.update_days * kSecondsPerDay);
      prediction.harvest =
          !prediction.prior_time || oldest_fresh.serial > prediction.prior_time->serial;
    }
  } catch (const ScriptError& error) {
    // Search meets the same store and says so on its page; no harvest is reserved.
    site_.Log("search for " + Utf16ToUtf8(keyword) + ": the keyword store: " + error.what());
    prediction.harvest = false;
  }
  return prediction;
}

HarvestCoordinator::Registration HarvestCoordinator::Register(const std::u16string& keyword,
                                                              const std::u16string& code,
                                                              SteadyTime wait_until) {
  MutexLock lock(mutex_);
  for (;;) {
    const std::shared_ptr<Harvest> current = entries_[code].current;
    if (!current) break;
    // One in flight is joined; one that is ending (its late fetches may still write the
    // code's files) is waited for.
    if (!current->result()) return Registration{current, false};
    if (!changed_.WaitUntil(wait_until) && entries_[code].current == current) {
      return Registration{current, false};
    }
  }
  answers_.Forget(code);
  Entry& entry = entries_[code];
  entry.current =
      std::make_shared<Harvest>(keyword, code, site_.engine_count(),
                                steady_clock::now() + seconds(site_.config().site.harvest_seconds));
  return Registration{entry.current, true};
}

void HarvestCoordinator::Unregister(const std::shared_ptr<Harvest>& harvest) {
  harvest->Finish();
  {
    MutexLock lock(mutex_);
    Entry& entry = entries_[harvest->code()];
    if (entry.current == harvest) entry.current = nullptr;
  }
  changed_.SignalAll();
}

std::optional<std::u16string> HarvestCoordinator::TakeLease(const std::u16string& code) {
  const std::u16string holder = Utf8ToUtf16(RandomHex(16));
  try {
    std::unique_ptr<SqlConnection> store = site_.OpenStore();
    const DateTime now = site_.Now();
    const double lease_seconds =
        static_cast<double>(site_.config().site.harvest_seconds + kLeaseMargin.count());
    if (!TakeHarvestLease(*store, code, holder, now, SecondsAfter(now, lease_seconds))) {
      return std::nullopt;
    }
    return holder;
  } catch (const ScriptError& error) {
    RecordSiteFault(site_, std::string("the harvest lease in the keyword store: ") + error.what());
    return std::u16string();
  }
}

void HarvestCoordinator::ReleaseLease(const std::u16string& code, const std::u16string& holder) {
  if (holder.empty()) return;
  try {
    std::unique_ptr<SqlConnection> store = site_.OpenStore();
    ReleaseHarvestLease(*store, code, holder);
  } catch (const ScriptError& error) {
    // Its time runs out by itself.
    RecordSiteFault(site_, std::string("giving the harvest lease back: ") + error.what());
  }
}

bool HarvestCoordinator::WaitForLease(std::u16string_view code, SteadyTime until) {
  for (;;) {
    try {
      std::unique_ptr<SqlConnection> store = site_.OpenStore();
      if (!HarvestLeaseHeldByOther(*store, code, u"", site_.Now())) return true;
    } catch (const ScriptError&) {
      return true;
    }
    if (steady_clock::now() + kLeasePoll > until) return false;
    std::this_thread::sleep_for(kLeasePoll);
  }
}

std::shared_ptr<Harvest> HarvestCoordinator::Find(std::u16string_view code) const {
  MutexLock lock(mutex_);
  const auto found = entries_.find(std::u16string(code));
  if (found == entries_.end()) return nullptr;
  return found->second.current ? found->second.current : found->second.last;
}

std::shared_ptr<Harvest> HarvestCoordinator::Start(Plan& plan, const std::u16string& keyword) {
  if (!plan.reservation) {
    // Search harvested where the store said the cache was fresh (a row that went stale
    // between the two): a harvest is reserved now, if that is possible at once.
    const std::u16string code = KeywordEncode(keyword);
    Prediction prediction;
    prediction.row_existed = true;
    if (slots_.Acquire(steady_clock::now()) != HarvestSlots::Wait::kGranted) {
      RestoreKeywordTime(site_, code, prediction.prior_time);
      return nullptr;
    }
    Registration registration = Register(keyword, code, steady_clock::now());
    if (!registration.registered) {
      slots_.Release();
      const std::shared_ptr<Harvest>& other = registration.harvest;
      return other->keyword() == keyword && !other->result() ? other : nullptr;
    }
    const std::optional<std::u16string> holder = TakeLease(code);
    if (!holder) {
      Unregister(registration.harvest);
      slots_.Release();
      return nullptr;
    }
    plan.reservation = std::make_unique<Reservation>(
        Reservation::Key(), *this, std::move(registration.harvest), *holder, prediction);
  }
  Reservation& reservation = *plan.reservation;
  {
    MutexLock lock(mutex_);
    if (!stopping_) {
      Reap();
      reservation.started_ = true;
      auto done = std::make_shared<std::atomic<bool>>(false);
      runners_.push_back(Runner{std::thread(&HarvestCoordinator::Run, this, reservation.harvest_,
                                            reservation.holder_, reservation.prediction_, done),
                                done});
      return reservation.harvest_;
    }
  }
  // The site is closing: the harvest never runs; dropping the reservation gives it back.
  return nullptr;
}

HarvestCoordinator::Reservation::~Reservation() {
  if (!started_) owner_.Cancel(*this);
}

void HarvestCoordinator::Cancel(Reservation& reservation) {
  reservation.harvest_->Resolve(HarvestResult{});
  ReleaseLease(reservation.harvest_->code(), reservation.holder_);
  Unregister(reservation.harvest_);
  slots_.Release();
}

void HarvestCoordinator::Run(std::shared_ptr<Harvest> harvest, std::u16string holder,
                             Prediction prediction, std::shared_ptr<std::atomic<bool>> done) {
  const std::u16string& keyword = harvest->keyword();
  const size_t engine_count = site_.engine_count();
  // The harvest's files are its own: whatever an earlier harvest of the code left goes.
  RemoveHarvestEngineFiles(site_, keyword);

  std::vector<std::thread> fetches;
  fetches.reserve(engine_count);
  for (size_t engine = 1; engine <= engine_count; ++engine) {
    const auto fetch = [this, harvest, engine] {
      harvest->EngineEnded(FetchEngineForHarvest(site_, engines_, *harvest, engine));
    };
    try {
      fetches.emplace_back(fetch);
    } catch (const std::system_error& error) {
      harvest->EngineEnded(
          EngineRun{engine, site_.config().engines[engine - 1].name,
                    HarvestRecord{HarvestOutcome::kSiteFault,
                                  0,
                                  {},
                                  std::string("no thread for the fetch: ") + error.what()}});
      RecordSiteFault(site_, std::string("no thread for a harvest's fetch: ") + error.what());
    }
  }

  // The aggregation comes once: when every engine has answered, or at the deadline.
  std::vector<EngineRun> runs;
  for (size_t engine = 1; engine <= engine_count; ++engine) {
    std::optional<EngineRun> run = harvest->WaitForEngine(engine, harvest->deadline());
    if (!run) {
      run = EngineRun{
          engine, site_.config().engines[engine - 1].name,
          HarvestRecord{
              HarvestOutcome::kFetchFailed, 0, {}, "no answer within the harvest's time"}};
    }
    runs.push_back(std::move(*run));
  }
  harvest->Resolve(DecideHarvest(site_, *harvest, runs, prediction.prior_time));

  // The fetches that were too late end within their own time-outs; what they wrote is
  // no part of the result.
  for (std::thread& fetch : fetches) fetch.join();
  RemoveHarvestEngineFiles(site_, keyword);
  ReleaseLease(harvest->code(), holder);
  slots_.Release();
  {
    MutexLock lock(mutex_);
    Entry& entry = entries_[harvest->code()];
    entry.last = harvest;
    if (entry.current == harvest) entry.current = nullptr;
  }
  harvest->Finish();
  changed_.SignalAll();

  site_.SaveEngineFigures(kBetweenFigureSaves);
  bool forget = false;
  {
    MutexLock lock(mutex_);
    if (!stopping_ && steady_clock::now() >= next_forgetting_) {
      next_forgetting_ = steady_clock::now() + kBetweenForgetting;
      forget = true;
    }
  }
  if (forget) {
    if (const size_t forgotten = ForgetUncachedKeywords(site_); forgotten > 0) {
      site_.Log("forgot " + std::to_string(forgotten) +
                " keywords that no harvest cached and nobody searched for lately");
    }
  }
  done->store(true);  // the last thing the thread does: reaping it waits for nothing more
}

bool HarvestCoordinator::IndexFileUsable(const std::u16string& keyword) const {
  std::error_code error;
  const auto size = std::filesystem::file_size(KeywordIndexFile(site_.config(), keyword), error);
  return !error && size >= static_cast<uintmax_t>(kSmallestReadableFile);
}

void HarvestCoordinator::Forget(SteadyTime now) {
  plans_since_forget_ = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Entry& entry = it->second;
    const bool stale =
        !entry.current && (!entry.last || now - entry.last->finished_at() > kRememberedFor);
    it = stale ? entries_.erase(it) : std::next(it);
  }
  Reap();
}

void HarvestCoordinator::Reap() {
  for (auto it = runners_.begin(); it != runners_.end();) {
    if (!it->done->load()) {
      ++it;
      continue;
    }
    it->thread.join();
    it = runners_.erase(it);
  }
}

}  // namespace vantiquery
