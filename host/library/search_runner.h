// Running the library's search flow on the server: one engine's harvest, as the harvest
// page does it, and a whole search (the cache decision, every engine's harvest at once,
// the aggregation) for the JSON interface and the command line.
//
// Both go through the library's classes on page contexts of the site, exactly as the
// site's pages call them (library_calls.h), so a search started here and one started from
// a browser share the keyword store, the cache files and the engines' health.
//
// Thread-safety: safe to call from several threads at once.

#ifndef VANTIQUERY_HOST_LIBRARY_SEARCH_RUNNER_H_
#define VANTIQUERY_HOST_LIBRARY_SEARCH_RUNNER_H_

#include <functional>
#include <string>
#include <vector>

#include "host/engines/engine_health.h"
#include "host/library/cache_files.h"
#include "host/site/site.h"
#include "src/frame/result.h"

namespace vantiquery {

// Harvests engine `engine` (from 1) for `keyword` into its engine result file, unless the
// engine is suspended or disabled, and records the outcome in the site's engine health.
// Never throws for a failure of the harvest: a fault is an outcome.
HarvestRecord HarvestEngine(Site& site, size_t engine, const std::u16string& keyword);

struct EngineRun {
  size_t engine = 0;
  std::string name;
  HarvestRecord record;
};

// Called as each engine's harvest ends, from the harvest's own thread, one call at a time.
using HarvestProgress = std::function<void(const EngineRun& run)>;

// What the cache says of a keyword, as the search page's Search decides it.
enum class CacheDecision {
  kFresh,    // served from the keyword's index file
  kHarvest,  // to be harvested: not fresh, asked anew, or a fresh row without a usable file
};

// The cache decision for `keyword` (already cleaned). A fresh row whose index file is
// missing or broken is asked again with anew, as the browser would be sent to do. Fails
// when the keyword store cannot be opened or Search fails.
Result<CacheDecision> DecideFromCache(Site& site, const std::u16string& keyword, bool anew);

// Every engine's harvest of `keyword` at once, each on a thread of its own; returns when
// all have ended, in engine order. A harvest that fails in any way, or whose thread cannot
// start, is recorded as a fault of its engine: it never ends the process.
std::vector<EngineRun> HarvestEveryEngine(Site& site, const std::u16string& keyword,
                                          const HarvestProgress& progress = {});

// The aggregation of the engines' result files into `keyword`'s index file. Fails with
// the library's error when Polymerizer fails.
Result<void> AggregateHarvests(Site& site, const std::u16string& keyword);

struct SearchRun {
  std::u16string keyword;  // as searched: cleaned of the characters the site removes
  bool from_cache = false;
  std::vector<EngineRun> harvests;  // the engines harvested (none when from the cache)
  std::vector<IndexItem> items;
  std::string error;  // what failed, when the search could not run
};

// A whole search for `keyword`, honouring the cache as the search page does: a fresh
// keyword is answered from its index file, any other is harvested (every engine at once)
// and aggregated. `anew` asks for a harvest whatever the cache holds.
SearchRun RunSearch(Site& site, const std::u16string& keyword, bool anew,
                    const HarvestProgress& progress = {});

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_LIBRARY_SEARCH_RUNNER_H_
