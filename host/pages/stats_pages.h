// The engines' statistics, as a table both the public page /stats and the admin's
// statistics page show: for each engine its state judged from its failure rate (and its
// suspension), its requests, results, failures by kind in the site's language, and times;
// then the site's own faults, which are never an engine's. Above it, the site's notice when
// it cannot search at all (site_notice.h), which the home page and the admin home show too.
//
// Thread-safety: pure functions of the site's figures.

#ifndef VANTIQUERY_HOST_PAGES_STATS_PAGES_H_
#define VANTIQUERY_HOST_PAGES_STATS_PAGES_H_

#include <chrono>

#include "host/pages/html.h"
#include "host/pages/page_request.h"
#include "host/server/http_types.h"
#include "host/site/site.h"

namespace vantiquery {

// Who reads the statistics: a visitor on /stats, or the administrator, whose page links
// the admin tools.
enum class StatsReader { kVisitor, kAdministrator };

// The statistics section, headed `heading`, as of `now`, for `reader`.
Html EngineStatsSection(const Site& site, std::u16string_view heading,
                        std::chrono::system_clock::time_point now, StatsReader reader);

// The site's notice at `now` (host/search/site_notice.h) as the pages show it, an element
// with id="site-notice"; empty while the site can search.
Html SiteNoticeHtml(const Site& site, std::chrono::system_clock::time_point now);

// /stats: the statistics for every visitor, in the site's frame.
HttpResponse StatsPage(Site& site, const PageRequest& request);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_STATS_PAGES_H_
