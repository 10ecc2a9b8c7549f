// EngineHealth: how each search engine of the site has been answering, which ones are
// suspended, and the faults of the site's own that harvests met.
//
// Every harvest of an engine is recorded: its outcome, the items it found and how long it
// took. An engine is suspended on its own signals only: it answers 403 or 429, or with its
// error page (the text of its profile's error_html: a block or "no access" page), and it
// is suspended at once; it fails to answer (no answer, a time-out, another status)
// several times in a row, and it is suspended too. A fault of the harvest itself (a
// profile whose pattern does not compile, an internal error) is recorded but suspends
// nothing; a fault of the site's own (a folder that cannot be written, a full disk, the
// keyword store failing) is never the engine's: it is recorded as the site's. A suspension lasts
// the configured time, doubled for each suspension that follows without a good harvest in between,
// up to the configured maximum; while it lasts the site leaves the engine out of its searches. A
// good harvest (status 200, with or without items) ends the run of failures.
//
// Thread-safety: safe to use from every request thread at once (one mutex).

#ifndef VANTIQUERY_HOST_ENGINES_ENGINE_HEALTH_H_
#define VANTIQUERY_HOST_ENGINES_ENGINE_HEALTH_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/site_config.h"
#include "host/engines/harvest_record.h"
#include "src/frame/mutex.h"

namespace vantiquery {

struct EngineFigures {
  std::string name;
  uint64_t requests = 0;    // harvests attempted (suspended ones not counted)
  uint64_t with_items = 0;  // harvests that found items
  uint64_t items = 0;
  std::array<uint64_t, kHarvestOutcomes> outcomes{};  // by HarvestOutcome
  int64_t p50_ms = 0;                                 // over the latest harvests
  int64_t p95_ms = 0;
  int consecutive_failures = 0;
  std::optional<std::chrono::system_clock::time_point> suspended_until;
  std::string suspension_reason;
  std::string last_detail;
};

// The harvests of `engine` that failed as the engine's own doing (no answer, a wrong
// status, a block or an error page), out of its requests.
uint64_t EngineFailures(const EngineFigures& engine);

// The faults of the site's own that harvests met, and the last of them.
struct SiteFaultFigures {
  uint64_t count = 0;
  std::string last_reason;  // "" when there was none
  std::optional<std::chrono::system_clock::time_point> last_time;
};

class EngineHealth {
 public:
  // `since`: when the figures begin to count, unless RestoreFigures gives an earlier start.
  EngineHealth(std::vector<std::string> engine_names, HealthConfig config,
               std::chrono::system_clock::time_point since);

  // Records a harvest of engine `engine` (numbered from 1; others are ignored). A
  // kSiteFault outcome is recorded as the site's (RecordSiteFault), not the engine's.
  void Record(size_t engine, const HarvestRecord& record,
              std::chrono::system_clock::time_point now);
  // Why engine `engine` is suspended at `now`, or nothing when it is not.
  std::optional<std::string> Suspension(size_t engine,
                                        std::chrono::system_clock::time_point now) const;
  // The figures of every engine, in engine order.
  std::vector<EngineFigures> Figures(std::chrono::system_clock::time_point now) const;

  // Records a fault of the site's own: `reason` says what failed, with what and where.
  void RecordSiteFault(std::string reason, std::chrono::system_clock::time_point now);
  SiteFaultFigures SiteFaults() const;
  // Since when the figures count: the first start of the host that kept them.
  std::chrono::system_clock::time_point since() const EXCLUDES(mutex_);

  // The counts of every engine (not their times or suspensions) and since when they count,
  // as JSON, to be kept across a restart.
  std::string SavedFigures() const EXCLUDES(mutex_);
  // Adds back the counts SavedFigures wrote, to each engine of the same name, and takes
  // their start. Returns false, changing nothing, when `json` is not such a text.
  bool RestoreFigures(std::string_view json) EXCLUDES(mutex_);

 private:
  static constexpr size_t kKeptDurations = 256;

  struct State {
    EngineFigures figures;
    std::vector<int64_t> durations;  // a ring of the latest
    size_t next_duration = 0;
    int suspensions_in_a_row = 0;
  };

  void Suspend(State& state, std::string reason, std::chrono::system_clock::time_point now)
      REQUIRES(mutex_);

  HealthConfig config_;
  mutable Mutex mutex_;
  std::chrono::system_clock::time_point since_ GUARDED_BY(mutex_);
  std::vector<State> engines_ GUARDED_BY(mutex_);
  SiteFaultFigures site_faults_ GUARDED_BY(mutex_);
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ENGINES_ENGINE_HEALTH_H_
