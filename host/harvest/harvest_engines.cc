#include "host/harvest/harvest_engines.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#include "host/config/site_paths.h"
#include "host/harvest/harvest_decision.h"
#include "host/library/cache_files.h"
#include "host/library/engine_download.h"
#include "src/frame/site_files.h"

namespace vantiquery {
namespace {

// How long before a harvest's deadline a fetch that found no room gives up, in time for
// the aggregation to know it.
constexpr auto kThrottleMargin = std::chrono::milliseconds(250);
// The least time left in a harvest for which an engine is asked once more on another route.
constexpr auto kRetryMargin = std::chrono::seconds(2);

// A place taken in a route's limits, given back however the fetch ends.
class EnginePlace {
 public:
  EnginePlace(EngineLimiter& limits, size_t engine, size_t route)
      : limits_(limits), engine_(engine), route_(route) {}
  ~EnginePlace() { limits_.Release(engine_, route_); }
  EnginePlace(const EnginePlace&) = delete;
  EnginePlace& operator=(const EnginePlace&) = delete;

 private:
  EngineLimiter& limits_;
  size_t engine_;
  size_t route_;
};

// Whether `record` says the route, not the engine, stands in the way: a block or the
// route's own fault. Another route may get the engine's answer.
bool RouteStoodInTheWay(const HarvestRecord& record) {
  return record.outcome == HarvestOutcome::kBlocked ||
         record.outcome == HarvestOutcome::kErrorPage ||
         record.outcome == HarvestOutcome::kRouteFault;
}

}  // namespace

EngineRun FetchEngineForHarvest(Site& site, EngineLimiter& limits, const Harvest& harvest,
                                size_t engine) {
  EngineRun run{engine, site.config().engines[engine - 1].name, {}};
  try {
    Env& env = site.env();
    const bool asks = site.config().engines[engine - 1].enabled &&
                      !site.health().Suspension(engine, env.WallNow());
    std::optional<size_t> route =
        asks ? site.health().NextRoute(engine, env.WallNow()) : std::nullopt;
    if (!route && asks) {
      // Every route came to rest since the engine was looked at (another harvest rested
      // the last free one): left out as a suspended engine is, without a fetch.
      run.record = HarvestRecord{
          HarvestOutcome::kSuspended,
          0,
          {},
          site.health().Suspension(engine, env.WallNow()).value_or("每个出口都在休息")};
      site.health().Record(engine, run.record, env.WallNow());
      return run;
    }
    if (!route) {
      // The library's call records what it does with an engine it does not ask.
      run.record = HarvestEngine(site, engine, harvest.keyword());
      return run;
    }
    // A route that stood in the way (a block, its own fault) leaves the engine to one more
    // route, when the harvest's time allows.
    for (int tries = 0; tries < 2; ++tries) {
      if (!limits.Acquire(engine, *route, harvest.deadline() - kThrottleMargin)) {
        run.record = HarvestRecord{HarvestOutcome::kThrottled,
                                   0,
                                   {},
                                   "throttled: the engine's own limits left no room in time"};
        run.record.route = route;
        run.record.route_name = site.config().engines[engine - 1].routes[*route].name;
        site.health().Record(engine, run.record, env.WallNow());
        return run;
      }
      {
        const EnginePlace place(limits, engine, *route);
        run.record = HarvestEngine(site, engine, harvest.keyword(), *route);
      }
      if (tries == 1 || !RouteStoodInTheWay(run.record) ||
          env.SteadyNow() + kRetryMargin > harvest.deadline()) {
        break;
      }
      const std::optional<size_t> next = site.health().NextRoute(engine, env.WallNow());
      if (!next || next == route) break;  // no other route is free
      route = next;
    }
  } catch (const std::exception& error) {
    run.record = InternalFault(site, engine, error);
  }
  return run;
}

void RemoveHarvestEngineFiles(Site& site, const std::u16string& keyword) {
  for (size_t engine = 1; engine <= site.engine_count(); ++engine) {
    const std::string path = EngineResultFile(site.config(), engine, keyword);
    std::error_code error;
    // remove returns false without an error when the file is absent; a real failure is reported,
    // and the loop still goes on to the next engine.
    if (!std::filesystem::remove(path, error) && error &&
        error != std::errc::no_such_file_or_directory) {
      RecordSiteFault(site, "removing " + path + ": " + error.message());
    }
  }
}

size_t SweepStaleEngineFiles(Site& site, std::chrono::seconds older_than) {
  namespace fs = std::filesystem;
  const fs::path folder = SitePath(site.config(), std::string(kEngineResultFolder));
  // With older_than at one hour, a file written two hours ago lies before this point and goes; one
  // written ten minutes ago stays.
  const auto oldest_kept = fs::file_time_type::clock::now() - older_than;
  size_t removed = 0;
  std::error_code error;
  for (auto entry = fs::directory_iterator(folder, error);
       !error && entry != fs::directory_iterator(); entry.increment(error)) {
    std::error_code entry_error;
    // A failed last_write_time returns the earliest possible time, which would pass for stale, so
    // entry_error is tested after it and the file is kept.
    if (entry->path().extension() != ".xml" || !entry->is_regular_file(entry_error) ||
        entry->last_write_time(entry_error) >= oldest_kept || entry_error) {
      continue;
    }
    if (fs::remove(entry->path(), entry_error)) ++removed;
  }
  if (error && error != std::errc::no_such_file_or_directory) {
    RecordSiteFault(site, "sweeping " + folder.string() + ": " + error.message());
  }
  return removed;
}

}  // namespace vantiquery
