// Whether the site can search at all: a site with no engine switched on, or with every
// engine suspended, answers every search with nothing, and says so on its home page,
// /stats and the admin home, and to `vantiquery search`, with what the operator must do.
//
// Thread-safety: reads the site, which is safe to share.

#ifndef VANTIQUERY_HOST_SEARCH_SITE_NOTICE_H_
#define VANTIQUERY_HOST_SEARCH_SITE_NOTICE_H_

#include <chrono>
#include <optional>
#include <string>

#include "host/site/site.h"

namespace vantiquery {

enum class SiteStandstill {
  kNoEngineOn,            // no engine is switched on in the configuration
  kEveryEngineSuspended,  // each engine switched on is suspended (or rests on every route)
};

// Why the site cannot search at `now`; nothing while some engine can be asked.
std::optional<SiteStandstill> SiteStandstillAt(const Site& site,
                                               std::chrono::system_clock::time_point now);

// What the site says of `why`, in plain Chinese, with what the operator must do.
std::u16string SiteNoticeText(SiteStandstill why);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_SEARCH_SITE_NOTICE_H_
