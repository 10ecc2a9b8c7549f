/*
 * Tells whether any configured engine could be asked at a given moment and, when none can, gives
 * the reason as text or as a page element.
 */
#include "host/pages/site_notice.h"

#include <algorithm>
#include <vector>

namespace vantiquery {

std::optional<std::u16string> SiteNoticeText(const Site& site,
                                             std::chrono::system_clock::time_point now) {
  const std::vector<EngineConfig>& engines = site.config().engines;
  // none_of holds for an empty list too, so a site with no engines configured gets this text.
  if (std::none_of(engines.begin(), engines.end(),
                   [](const EngineConfig& engine) { return engine.enabled; })) {
    return u"本站还没有启用任何搜索引擎，搜索不会有结果。网站管理员：请在 site.toml 的 "
           u"[[engine]] 中写好搜索引擎并设 enabled = true，然后重新启动。";
  }
  // Engine numbers start from 1, the vector from 0: engine 3 is engines[2].
  for (size_t engine = 1; engine <= engines.size(); ++engine) {
    if (engines[engine - 1].enabled && !site.health().Suspension(engine, now)) {
      return std::nullopt;
    }
  }
  return u"本站的搜索引擎现在都暂停了（被拒绝或连续失败），搜索暂时不会有结果。网站管理员："
         u"请在 /stats 上查看每个引擎暂停的原因，必要时在 site.toml 的 [outgoing] routes "
         u"中加出口。";
}

Html SiteNoticeHtml(const Site& site, std::chrono::system_clock::time_point now) {
  Html html;
  if (const std::optional<std::u16string> notice = SiteNoticeText(site, now)) {
    html << Markup(u"<p id=\"site-notice\" class=\"site-notice\" role=\"status\">") << *notice
         << Markup(u"</p>\n");
  }
  return html;
}

}  // namespace vantiquery
