// The JSON interface, in UTF-8 both ways (the query is read as UTF-8, whatever the site's
// code page):
//
//   /api/search?q=K[&anew=1]  a whole search on the server: the cache as the search page
//                             honours it, else every engine harvested at once and
//                             aggregated; the merged items
//   /api/related?q=K          the related keywords of K
//   /api/stats                the engines' figures and suspensions
//
// Thread-safety: every page may run on many request threads at once.

#ifndef VANTIQUERY_HOST_PAGES_API_PAGES_H_
#define VANTIQUERY_HOST_PAGES_API_PAGES_H_

#include "host/pages/page_kit.h"
#include "host/search_runner.h"
#include "host/site.h"

namespace vantiquery {

HttpResponse ApiSearch(Site& site, const PageRequest& request);
HttpResponse ApiRelated(Site& site, const PageRequest& request);
HttpResponse ApiStats(Site& site);

// The JSON of a search run, as /api/search answers it (also `vantiquery search --json`).
std::string SearchRunJson(const SearchRun& run);
// The JSON of the engines' figures.
std::string EngineFiguresJson(const Site& site, const std::vector<EngineFigures>& figures,
                              std::chrono::system_clock::time_point now);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_API_PAGES_H_
