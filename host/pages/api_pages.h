// The JSON interface, in UTF-8 both ways (the query is read as UTF-8, whatever the site's
// code page):
//
//   /api/search?q=K[&anew=1][&page=P][&per_page=N]
//                             a whole search on the server: the cache as the search page
//                             honours it, else every engine harvested at once and
//                             aggregated; page P (from 1) of the merged items, N to a page
//                             (results_per_page unless given, at most 100)
//   /api/related?q=K          the related keywords of K
//   /api/stats                the engines' figures and suspensions
//   /api/keyword?q=K          K's words (for marking them in the results) and the last
//                             harvest of K on this host, when it ended lately: each
//                             engine's answer or why it gave none, and the time taken
//   /api/suggest?q=P          OpenSearch suggestions: the most searched cached keywords
//                             that begin with P, then P's related words already fetched
//
// Thread-safety: every page may run on many request threads at once.

#ifndef VANTIQUERY_HOST_PAGES_API_PAGES_H_
#define VANTIQUERY_HOST_PAGES_API_PAGES_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "host/harvest/harvest_coordinator.h"
#include "host/pages/page_request.h"
#include "host/search/search_flow.h"
#include "host/server/http_types.h"
#include "host/site/site.h"

namespace vantiquery {

HttpResponse ApiSearch(Site& site, HarvestCoordinator& harvests, const PageRequest& request);
HttpResponse ApiRelated(Site& site, const PageRequest& request);
HttpResponse ApiStats(Site& site);
HttpResponse ApiKeywordPage(Site& site, HarvestCoordinator& harvests, const PageRequest& request);
HttpResponse ApiSuggestPage(Site& site, const PageRequest& request);

// The JSON interface's answer to a request it refuses or a page that fails:
// {"error": message} with `status`.
HttpResponse JsonError(int status, std::string_view message);

// One engine that found an item, and where it had it in its list (0: not said).
struct ItemSource {
  std::u16string engine;
  int rank = 0;
};
// The engines of an index item's source text ("国标搜索 1，万维搜索 3").
std::vector<ItemSource> ParseSources(std::u16string_view text);

// Which results of a search an answer holds: page `page` (from 1) of `per_page` (0: all on
// one page).
struct ResultPage {
  size_t page = 1;
  size_t per_page = 0;
};

// The JSON of a search run, as /api/search answers it (also `vantiquery search --json`):
// the page's items, each with its sources as a list, and the count, page and pages.
std::string SearchRunJson(const SearchRun& run, const ResultPage& page = {});
// The JSON of the engines' figures.
std::string EngineFiguresJson(const Site& site, const std::vector<EngineFigures>& figures,
                              std::chrono::system_clock::time_point now);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_API_PAGES_H_
