// Forgetting the keywords no harvest ever cached.
//
// Every keyword typed into the search box gets a row in the table Keyword, also one whose
// every harvest failed or was never let run. Such a row holds nothing worth keeping, and
// without an end the table grows with every keyword ever tried. A harvest that caches
// nothing dates its row just stale at the harvest's end (RestoreKeywordTime), so the row
// tells when the keyword was last searched for; once that is forget_uncached_days ago,
// the row goes. A row whose code has a harvested keyword recorded, or an index file, was
// cached once and stays, however old.
//
// Thread-safety: any thread; several hosts of one site may run it at once (a row renewed
// by a search meanwhile is kept).

#ifndef VANTIQUERY_HOST_HARVEST_UNCACHED_KEYWORDS_H_
#define VANTIQUERY_HOST_HARVEST_UNCACHED_KEYWORDS_H_

#include <cstddef>

#include "host/site/site.h"

namespace vantiquery {

// Deletes the rows of keywords no harvest cached and not searched for forget_uncached_days
// (none when it is off); returns how many it deleted (one a search renewed meanwhile is
// counted and stays). A failing store is the site's fault,
// recorded, and ends the pass.
size_t ForgetUncachedKeywords(Site& site);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_HARVEST_UNCACHED_KEYWORDS_H_
