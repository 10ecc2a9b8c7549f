// Running the library's search flow on the server: one engine's harvest, as the harvest
// page does it, and a whole search (the cache decision, every engine's harvest at once,
// the aggregation) for the JSON interface and the command line.
//
// Both go through the library's classes on page contexts of the site, exactly as the
// site's pages call them, so a search started here and one started from a browser share
// the keyword store, the cache files and the engines' health.
//
// Thread-safety: safe to call from several threads at once.

#ifndef VANTIQUERY_HOST_SEARCH_RUNNER_H_
#define VANTIQUERY_HOST_SEARCH_RUNNER_H_

#include <functional>
#include <string>
#include <vector>

#include "host/engine_health.h"
#include "host/site.h"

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

struct SearchRun {
  std::u16string keyword;  // as searched: cleaned of the characters the site removes
  bool from_cache = false;
  std::vector<EngineRun> harvests;  // the engines harvested (none when from the cache)
  std::vector<IndexItem> items;
  std::string error;  // what failed, when the search could not run
};

// Called as each engine's harvest ends, from the harvest's own thread.
using HarvestProgress = std::function<void(const EngineRun& run)>;

// A whole search for `keyword`, honouring the cache as the search page does: a fresh
// keyword is answered from its index file, any other is harvested (every engine at once)
// and aggregated. `anew` asks for a harvest whatever the cache holds.
SearchRun RunSearch(Site& site, const std::u16string& keyword, bool anew,
                    const HarvestProgress& progress = {});

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SEARCH_RUNNER_H_
