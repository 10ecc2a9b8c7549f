/*
 * Decides whether any engine can be asked at a given moment, and words the refusal for people. The
 * reason found by the first function is what the second turns into text.
 */
#include "host/search/site_notice.h"

#include <algorithm>
#include <vector>

namespace vantiquery {

std::optional<SiteStandstill> SiteStandstillAt(const Site& site,
                                               std::chrono::system_clock::time_point now) {
  const std::vector<EngineConfig>& engines = site.config().engines;
  // Also true for an empty list. Without this test, the loop would find nothing and report
  // suspension instead.
  if (std::none_of(engines.begin(), engines.end(),
                   [](const EngineConfig& engine) { return engine.enabled; })) {
    return SiteStandstill::kNoEngineOn;
  }
  // Health numbers engines from 1, the vector from 0: engine 3 is engines[2].
  for (size_t engine = 1; engine <= engines.size(); ++engine) {
    if (engines[engine - 1].enabled && !site.health().Suspension(engine, now)) {
      return std::nullopt;
    }
  }
  return SiteStandstill::kEveryEngineSuspended;
}

std::u16string SiteNoticeText(SiteStandstill why) {
  switch (why) {
    case SiteStandstill::kNoEngineOn:
      return u"本站还没有启用任何搜索引擎，搜索不会有结果。网站管理员：请在 site.toml 的 "
             u"[[engine]] 中写好搜索引擎并设 enabled = true，然后重新启动。";
    case SiteStandstill::kEveryEngineSuspended:
      return u"本站的搜索引擎现在都暂停了（被拒绝或连续失败），搜索暂时不会有结果。网站管理员："
             u"请在 /stats 上查看每个引擎暂停的原因，必要时在 site.toml 的 [outgoing] routes "
             u"中加出口。";
  }
  return u"";
}

}  // namespace vantiquery
