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

// A place taken in the engine's limits, given back however the fetch ends.
class EnginePlace {
 public:
  EnginePlace(EngineLimiter& limits, size_t engine) : limits_(limits), engine_(engine) {}
  ~EnginePlace() { limits_.Release(engine_); }
  EnginePlace(const EnginePlace&) = delete;
  EnginePlace& operator=(const EnginePlace&) = delete;

 private:
  EngineLimiter& limits_;
  size_t engine_;
};

}  // namespace

EngineRun FetchEngineForHarvest(Site& site, EngineLimiter& limits, const Harvest& harvest,
                                size_t engine) {
  EngineRun run{engine, site.config().engines[engine - 1].name, {}};
  try {
    const bool asks = site.config().engines[engine - 1].enabled &&
                      !site.health().Suspension(engine, site.env().WallNow());
    if (!asks) {
      // The library's call records what it does with an engine it does not ask.
      run.record = HarvestEngine(site, engine, harvest.keyword());
      return run;
    }
    if (!limits.Acquire(engine, harvest.deadline() - kThrottleMargin)) {
      run.record = HarvestRecord{HarvestOutcome::kThrottled,
                                 0,
                                 {},
                                 "throttled: the engine's own limits left no room in time"};
      site.health().Record(engine, run.record, site.env().WallNow());
      return run;
    }
    const EnginePlace place(limits, engine);
    run.record = HarvestEngine(site, engine, harvest.keyword());
  } catch (const std::exception& error) {
    run.record = InternalFault(site, engine, error);
  }
  return run;
}

void RemoveHarvestEngineFiles(Site& site, const std::u16string& keyword) {
  for (size_t engine = 1; engine <= site.engine_count(); ++engine) {
    const std::string path = EngineResultFile(site.config(), engine, keyword);
    std::error_code error;
    if (!std::filesystem::remove(path, error) && error &&
        error != std::errc::no_such_file_or_directory) {
      RecordSiteFault(site, "removing " + path + ": " + error.message());
    }
  }
}

size_t SweepStaleEngineFiles(Site& site, std::chrono::seconds older_than) {
  namespace fs = std::filesystem;
  const fs::path folder = SitePath(site.config(), std::string(kEngineResultFolder));
  const auto oldest_kept = fs::file_time_type::clock::now() - older_than;
  size_t removed = 0;
  std::error_code error;
  for (auto entry = fs::directory_iterator(folder, error);
       !error && entry != fs::directory_iterator(); entry.increment(error)) {
    std::error_code entry_error;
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
