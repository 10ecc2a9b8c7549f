// The pages beside a search, under the addresses the site has always had:
//
//   related.asp?keyword=K           the related keywords, as a script for search.html
//   snapshot.asp?url=U&keyword=K    a live snapshot of a page with the words marked
//   opensearch.xml                  the site as a search engine a browser can add
//   (any address the site lacks)    a 404 page in the site's frame
//
// Each builds its page around what the library's classes write into it, the way the
// site's page scripts called them. A keyword over kMaxKeywordLength is answered 400.
//
// Thread-safety: every page may run on many request threads at once.

#ifndef VANTIQUERY_HOST_PAGES_SIDE_PAGES_H_
#define VANTIQUERY_HOST_PAGES_SIDE_PAGES_H_

#include "host/pages/page_request.h"
#include "host/server/http_types.h"
#include "host/site/site.h"

namespace vantiquery {

HttpResponse RelatedPage(Site& site, const PageRequest& request);
HttpResponse SnapshotPage(Site& site, const PageRequest& request);
HttpResponse OpenSearchPage(Site& site, const PageRequest& request);
HttpResponse NotFoundPage(const Site& site);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_SIDE_PAGES_H_
