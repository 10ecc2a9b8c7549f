// The site's notice: what a visitor and the operator are told when the site cannot search
// at all, because no engine is switched on or every engine is suspended. The home page,
// /stats, the admin home and `vantiquery search` say it.
//
// Thread-safety: reads the site, which is safe to share.

#ifndef VANTIQUERY_HOST_PAGES_SITE_NOTICE_H_
#define VANTIQUERY_HOST_PAGES_SITE_NOTICE_H_

#include <chrono>
#include <optional>
#include <string>

#include "host/pages/html.h"
#include "host/site/site.h"

namespace vantiquery {

// The notice at `now` in plain Chinese, saying what the operator must do; nothing while
// some engine can be asked.
std::optional<std::u16string> SiteNoticeText(const Site& site,
                                             std::chrono::system_clock::time_point now);

// The notice as the pages show it: an element with id="site-notice"; empty when there is
// none.
Html SiteNoticeHtml(const Site& site, std::chrono::system_clock::time_point now);

}  // namespace vantiquery

#endif  // VANTIQUERY_HOST_PAGES_SITE_NOTICE_H_
