#include "host/harvest/harvest_runner.h"

#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "host/harvest/harvest_decision.h"
#include "host/harvest/harvest_engines.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

std::vector<EngineLimiter::Limits> EngineLimits(const SiteConfig& config) {
  std::vector<EngineLimiter::Limits> limits;
  for (const EngineConfig& engine : config.engines) {
    limits.push_back({engine.max_concurrent, engine.max_per_second, engine.routes.size()});
  }
  return limits;
}

// The engines' fetch threads of a harvest, joined however the harvest ends: the fetches
// that were too late end within their own time-outs.
class FetchThreads {
 public:
  explicit FetchThreads(size_t count) { threads_.reserve(count); }
  ~FetchThreads() {
    for (std::thread& fetch : threads_) fetch.join();
  }
  FetchThreads(const FetchThreads&) = delete;  // joins its threads once
  FetchThreads& operator=(const FetchThreads&) = delete;

  void Add(std::thread thread) { threads_.push_back(std::move(thread)); }

 private:
  std::vector<std::thread> threads_;
};

// What `error` is, for the log: its text when it is a std::exception.
std::string Described(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& thrown) {
    return thrown.what();
  } catch (...) {
    return "an exception of an unknown type";
  }
}

}  // namespace

HarvestRunner::HarvestRunner(Site& site, Housekeeping& housekeeping)
    : site_(site), housekeeping_(housekeeping), engines_(EngineLimits(site.config()), site.env()) {}

HarvestRunner::~HarvestRunner() {
  std::vector<Runner> runners;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    runners.swap(runners_);
  }
  for (Runner& runner : runners) runner.thread.join();
}

std::shared_ptr<Harvest> HarvestRunner::Start(
    std::unique_ptr<HarvestPlanner::Reservation> reservation, std::optional<DateTime> prior) {
  // Declared before the lock, so that a reservation that does not start is given back
  // after the lock is let go.
  std::shared_ptr<HarvestPlanner::Reservation> held = std::move(reservation);
  const std::shared_ptr<Harvest> harvest = held->harvest();
  MutexLock lock(mutex_);
  if (stopping_) return nullptr;  // the site is closing: the harvest never runs
  Reap();
  // The runner's place is made before its thread, so that a thread, once started, is
  // always kept to be joined.
  auto done = std::make_shared<std::atomic<bool>>(false);
  runners_.push_back(Runner{std::thread(), done});
  try {
    runners_.back().thread = site_.env().StartThread([this, held, prior, done]() mutable {
      Harvest& running = *held->harvest();
      try {
        Run(running, prior);
      } catch (...) {
        Failed(running, std::current_exception());
      }
      try {
        // The reservation is given back once its last holder lets it go, here or in
        // Start: its lease, its slot and the harvest's place, and those waiting on it
        // learn its end.
        held.reset();
        housekeeping_.AfterHarvest();
      } catch (...) {
        try {
          RecordSiteFault(site_, "after a harvest: " + Described(std::current_exception()));
        } catch (...) {  // nothing more can be done for it here
        }
      }
      done->store(true);  // the last thing the thread does: reaping it waits for nothing more
    });
  } catch (...) {
    runners_.pop_back();
    RecordSiteFault(site_, "no thread for the harvest of " + Utf16ToUtf8(harvest->keyword()) +
                               ": " + Described(std::current_exception()));
    return nullptr;
  }
  return harvest;
}

void HarvestRunner::Failed(Harvest& harvest, const std::exception_ptr& error) {
  try {
    const std::string shown =
        RecordSiteFault(site_, "harvest of " + Utf16ToUtf8(harvest.keyword()) +
                                   ": internal error: " + Described(error));
    HarvestResult result;
    result.kind = HarvestResult::Kind::kFailed;
    result.detail = shown;
    result.site_fault = true;
    harvest.Resolve(std::move(result));
  } catch (...) {
    // Not even the fault could be recorded: the harvest still ends, as failed.
    HarvestResult result;
    result.kind = HarvestResult::Kind::kFailed;
    result.site_fault = true;
    harvest.Resolve(std::move(result));
  }
}

void HarvestRunner::Run(Harvest& harvest, std::optional<DateTime> prior) {
  const std::u16string& keyword = harvest.keyword();
  const size_t engine_count = site_.engine_count();
  // The harvest's files are its own: whatever an earlier harvest of the code left goes.
  RemoveHarvestEngineFiles(site_, keyword);
  try {
    FetchThreads fetches(engine_count);
    for (size_t engine = 1; engine <= engine_count; ++engine) {
      try {
        fetches.Add(site_.env().StartThread([this, &harvest, engine] {
          harvest.EngineEnded(FetchEngineForHarvest(site_, engines_, harvest, engine));
        }));
      } catch (const std::system_error& error) {
        harvest.EngineEnded(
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
      std::optional<EngineRun> run = harvest.WaitForEngine(engine, harvest.deadline());
      if (!run) {
        run = EngineRun{
            engine, site_.config().engines[engine - 1].name,
            HarvestRecord{
                HarvestOutcome::kFetchFailed, 0, {}, "no answer within the harvest's time"}};
      }
      runs.push_back(std::move(*run));
    }
    harvest.Resolve(DecideHarvest(site_, harvest, runs, prior));
  } catch (...) {
    // Nothing of it is cached: the row gets its time back before the fault goes on up.
    RestoreKeywordTime(site_, harvest.code(), prior);
    RemoveHarvestEngineFiles(site_, keyword);
    throw;
  }
  // What the late fetches wrote is no part of the result.
  RemoveHarvestEngineFiles(site_, keyword);
}

void HarvestRunner::Reap() {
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
