// EngineHealth: how each search engine of the site has been answering, which ones are
// suspended, and the faults of the site's own that harvests met.
//
// Every harvest of an engine is recorded: its outcome, the items it found and how long it
// took, and the route it was asked on. A block (403 or 429, its error page, a redirect to
// its verification page) rests that route alone, and so does a route's own fault (a proxy
// that fails, a source address that cannot be bound); a rest lasts the configured
// suspension time (or the engine's Retry-After, when longer), doubled for each rest of the
// route that follows without a good harvest there, up to the configured maximum. An
// engine is asked on its routes in turn, resting ones left out; it is suspended when every
// route rests, or when it fails to answer (no answer, a time-out, another status) several
// times in a row. A fault of the harvest itself (a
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

// One route of an engine, as the statistics show it.
struct RouteFigures {
  std::string name;  // the route's name (no proxy login)
  std::optional<std::chrono::system_clock::time_point> resting_until;
  std::string reason;                               // why it rests
  std::chrono::system_clock::time_point rested_at;  // when it was last made to rest
};

struct EngineFigures {
  std::string name;
  std::vector<RouteFigures> routes;
  uint64_t requests = 0;    // harvests attempted (suspended ones not counted)
  uint64_t with_items = 0;  // harvests that found items
  uint64_t items = 0;
  std::array<uint64_t, kHarvestOutcomes> outcomes{};  // by HarvestOutcome
  int64_t p50_ms = 0;                                 // over the latest harvests
  int64_t p95_ms = 0;
  int consecutive_failures = 0;  // failures to answer in a row (no answer, a bad status)
  std::optional<std::chrono::system_clock::time_point> suspended_until;
  std::string suspension_reason;
  std::string last_detail;
  // Harvests in a row whose page parsed to no items while other engines found some; at
  // no_items_alarm the engine's layout is taken to have changed.
  int no_items_in_a_row = 0;
  bool layout_changed = false;
  // The keyword of the run's last page (UTF-8), for the admin engine test to try again; a
  // visitor's search, so it is shown to the administrator alone. Not kept across a restart.
  std::string no_items_keyword;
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
  // `route_names`, by engine: the names of its routes ("direct" alone where none are given).
  EngineHealth(std::vector<std::string> engine_names, HealthConfig config,
               std::chrono::system_clock::time_point since,
               std::vector<std::vector<std::string>> route_names = {});

  // Records a harvest of engine `engine` (numbered from 1; others are ignored), on the
  // record's route (its first when it names none). A kSiteFault outcome is recorded as
  // the site's (RecordSiteFault), not the engine's.
  void Record(size_t engine, const HarvestRecord& record,
              std::chrono::system_clock::time_point now);
  // Engine `engine`'s page parsed to no items while other engines found items for the
  // same keyword, `keyword` (UTF-8). Returns true when that makes the run reach
  // no_items_alarm (the engine's layout is taken to have changed), once per run. A harvest
  // with items ends the run.
  bool RecordNoItemsWhileOthersFound(size_t engine, std::string keyword) EXCLUDES(mutex_);
  // The route engine `engine` is to be asked on next: the one after the last it was asked
  // on, passing over those that rest at `now`; nothing when every one rests. Each call
  // moves the turn on.
  std::optional<size_t> NextRoute(size_t engine, std::chrono::system_clock::time_point now);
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
    std::vector<int> rests_in_a_row;  // by route
    size_t next_route = 0;
  };

  // The suspension or rest that follows `in_a_row` earlier ones: the configured time,
  // doubled for each, up to the maximum; at least `asked` (a Retry-After) within it.
  std::chrono::seconds BackOff(int in_a_row, std::chrono::seconds asked) const;
  void Suspend(State& state, std::string reason, std::chrono::system_clock::time_point now)
      REQUIRES(mutex_);
  void Rest(State& state, size_t route, std::string reason, std::chrono::seconds asked,
            std::chrono::system_clock::time_point now) REQUIRES(mutex_);
  // When every route of `state` rests at `now`: until when the first is free again, and
  // the reason of the route that rested last.
  static std::optional<std::pair<std::chrono::system_clock::time_point, std::string>> AllRoutesRest(
      const State& state, std::chrono::system_clock::time_point now);

  HealthConfig config_;
  mutable Mutex mutex_;
  std::chrono::system_clock::time_point since_ GUARDED_BY(mutex_);
  std::vector<State> engines_ GUARDED_BY(mutex_);
  SiteFaultFigures site_faults_ GUARDED_BY(mutex_);
};

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_ENGINES_ENGINE_HEALTH_H_
