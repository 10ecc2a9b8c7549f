// The flow of one search, the same for every caller: search.asp, /api/search and
// `vantiquery search` take its steps here and only render them.
//
// A search of a keyword (cleaned):
//   1. a harvest of it in flight on this host is joined; one of another keyword of the
//      same code is waited for; an anew search of a keyword harvested here within
//      anew_window_seconds is served that harvest (HarvestPlanner::LookAhead);
//   2. the library's search decision is taken once from the keyword store
//      (src/search/search_decision.h): a code whose index file holds another keyword's
//      results is searched anew;
//   3. fresh results are served from the index file (its item count; the row counts a
//      hit); a missing or unreadable file is searched anew;
//   4. a harvest is admitted (the client's rate, a slot, the lease), the row renewed, and
//      the harvest started (HarvestRunner).
//
// "May this wait?" is answered here alone: a search on a thread that may not wait (an I/O
// thread) that would wait (a harvest, a harvest of the code ending, a busy store) stops
// before it has changed anything and gives the step that resumes it where it may.
//
// Thread-safety: safe to call from every request thread at once.

#ifndef VANTIQUERY_HOST_SEARCH_SEARCH_FLOW_H_
#define VANTIQUERY_HOST_SEARCH_SEARCH_FLOW_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/harvest/harvest.h"
#include "host/harvest/harvest_coordinator.h"
#include "host/site/site.h"
#include "src/frame/site_files.h"

namespace vantiquery {

struct SearchQuestion {
  std::u16string keyword;  // cleaned as the site cleans what users type
  bool anew = false;       // a harvest whatever the cache holds
  std::string client;      // for the client's rate of harvests
  bool may_wait = true;    // false on a thread that must not wait
};

struct SearchStep {
  enum class Kind {
    kResults,      // fresh cached results: `item_count` items, fresh until `fresh_until`
    kHarvestAnew,  // a fresh row whose index file is missing or unreadable: search anew
    kHarvest,      // `harvest` runs for the search (`joined`: it ran already)
    kRefused,      // the site's limits: `status` 429 or 503, after `retry_after`
    kStoreClosed,  // the keyword store cannot be opened: why is logged under `reference`
    kStoreBusy,    // the keyword store is held by another writer: `reference`, 503
    kMustWait,     // stopped before it changed anything: `resume` takes the step where
                   // waiting is allowed
  };
  Kind kind = Kind::kRefused;
  size_t item_count = 0;
  std::optional<DateTime> fresh_until;
  std::shared_ptr<Harvest> harvest;
  bool joined = false;
  int status = 503;
  std::chrono::seconds retry_after{0};
  std::string reference;
  std::function<SearchStep()> resume;
};

// The step a search of `question` comes to. Throws the library's ScriptError for a
// failure that is neither the store's being closed nor its being busy.
SearchStep TakeSearchStep(Site& site, HarvestCoordinator& harvests, const SearchQuestion& question);

// A whole search, for the JSON interface and the command line.
struct SearchRun {
  std::u16string keyword;  // as searched: cleaned of the characters the site removes
  bool from_cache = false;
  std::vector<EngineRun> harvests;  // the engines of the harvest (none when from the cache)
  std::vector<IndexItem> items;
  std::string error;  // what failed, when the search could not run or found nothing
  // 400: no keyword; 429 or 503: the site's limits refused it; 502: no engine answered;
  // 503: the store or the harvest failed.
  int status = 200;
  std::chrono::seconds retry_after{0};  // with 429 and 503
};

// Called once per engine of the harvest as it ends (those that end after the harvest's
// result, with it), with the names of the engines still pending then.
using HarvestProgress =
    std::function<void(const EngineRun& run, const std::vector<std::string>& pending)>;

// A whole search for `keyword` from `client`: its steps taken to the end, where a browser
// would be sent on (a search anew, the results of the harvest it waited for), and the
// merged items read.
SearchRun RunSearch(Site& site, HarvestCoordinator& harvests, const std::u16string& keyword,
                    bool anew, const std::string& client, const HarvestProgress& progress = {});

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SEARCH_SEARCH_FLOW_H_
