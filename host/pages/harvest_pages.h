// The pages of a search, under the addresses the site has always had:
//
//   search.asp?keyword=K[&anew=1]   the cache decision: the way to the results, or the
//                                   harvest's frames and progress (the harvest itself
//                                   runs on the server, HarvestCoordinator)
//   download.asp?id=N&keyword=K     a harvest frame: engine N's outcome in the harvest
//   polymerizer.asp?keyword=K[&t=T] the harvest's result: the way to the results, or why
//                                   there are none, with a retry
//
// The search page gives the browser the harvest's token, as a cookie and in the address
// of the aggregation page; the frames and the aggregation page answer only a browser
// that holds a valid token of the keyword's code (403 otherwise), and only report: no
// request to them fetches, writes or deletes anything.
//
// A search refused by the site's limits gets 429 (this client started too many
// harvests) or 503 (too many at once), each with Retry-After and a page that says so. A
// keyword over kMaxKeywordLength is answered 400.
//
// Thread-safety: every page may run on many request threads at once.

#ifndef VANTIQUERY_HOST_PAGES_HARVEST_PAGES_H_
#define VANTIQUERY_HOST_PAGES_HARVEST_PAGES_H_

#include "host/harvest/harvest_coordinator.h"
#include "host/pages/page_request.h"
#include "host/search/cached_answers.h"
#include "host/server/http_types.h"
#include "host/site/site.h"

namespace vantiquery {

// `answers` keeps the answers of keywords found cached (a harvest of the code forgets them).
HttpResponse SearchPage(Site& site, HarvestCoordinator& harvests, CachedAnswers& answers,
                        const PageRequest& request);
HttpResponse DownloadPage(Site& site, HarvestCoordinator& harvests, const PageRequest& request);
HttpResponse AggregatePage(Site& site, HarvestCoordinator& harvests, const PageRequest& request);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_HARVEST_PAGES_H_
