// A whole search on the server, for the JSON interface and the command line: the cache
// decision as the search page makes it, the harvest (run, joined, or refused by the
// site's limits), and the merged items.
//
// It goes through the library's classes on page contexts of the site, exactly as the
// site's pages call them, and through the site's harvest coordinator, so a search started
// here and one started from a browser share the keyword store, the cache files, the
// harvests in flight and the engines' health.
//
// Thread-safety: safe to call from several threads at once.

#ifndef VANTIQUERY_HOST_HARVEST_SEARCH_RUNNER_H_
#define VANTIQUERY_HOST_HARVEST_SEARCH_RUNNER_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/harvest/harvest_coordinator.h"
#include "host/library/cache_files.h"
#include "host/library/engine_harvest.h"
#include "host/site/site.h"

namespace vantiquery {

struct SearchRun {
  std::u16string keyword;  // as searched: cleaned of the characters the site removes
  bool from_cache = false;
  std::vector<EngineRun> harvests;  // the engines of the harvest (none when from the cache)
  std::vector<IndexItem> items;
  std::string error;  // what failed, when the search could not run or found nothing
  int status =
      200;  // 429 or 503: the site's limits refused it; 502: no engine answered; 503: failed
  std::chrono::seconds retry_after{0};  // with 429 and 503
};

// Called once per engine of the harvest as it ends (those that end after the harvest's
// result, with it), with the names of the engines still pending then.
using HarvestProgress =
    std::function<void(const EngineRun& run, const std::vector<std::string>& pending)>;

// A whole search for `keyword` from `client`, honouring the cache as the search page does:
// a fresh keyword is answered from its index file, any other is harvested (or its harvest
// in flight joined) and aggregated. `anew` asks for a harvest whatever the cache holds.
SearchRun RunSearch(Site& site, HarvestCoordinator& harvests, const std::u16string& keyword,
                    bool anew, const std::string& client, const HarvestProgress& progress = {});

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_SEARCH_RUNNER_H_
