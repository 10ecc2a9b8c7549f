/*
 * Turns the health figures the site keeps into a statistics table and the page around it.
 * EngineStatsSection takes the figures as of one `now` and, row by row, has EngineState judge the
 * engine and EngineNotes add remarks on its layout and routes; the site's own faults follow below
 * the table. StatsPage sets that section in the site's frame and encodes it. Nothing is kept
 * between calls, so a page shows the figures as they stood when it was built.
 */
#include "host/pages/stats_pages.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/encoding/code_pages.h"
#include "host/pages/http_answers.h"
#include "host/pages/page_frame.h"
#include "host/search/site_notice.h"
#include "host/server/time_format.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// An engine failing at least this share of its requests is shown as failing for the most
// part; at least kUnsteady, as unsteady.
constexpr double kMostlyFailing = 0.5;
constexpr double kUnsteady = 0.1;

// Rounds a share that is not negative to the nearest whole percent, by adding a half before the
// cast cuts the fraction off: 0.125 becomes 13.0 and then 13%, while 0.004 becomes 0.9 and shows
// as 0%.
std::u16string Percent(double share) {
  return DecimalText(static_cast<long long>(share * 100 + 0.5)) + u"%";
}

// The engine's state: switched off, suspended, or judged from its failure rate.
Html EngineState(const Site& site, size_t index, const EngineFigures& engine) {
  Html state;
  // The order of the checks decides what is shown: a switched-off engine says so even if it is
  // also suspended, and a suspension hides the failure rate.
  if (!site.config().engines[index].enabled) {
    state << Markup(u"<span class=\"off\">已停用</span>");
    return state;
  }
  if (engine.suspended_until) {
    state << Markup(u"<span class=\"suspended\">暂停至 ")
          << Utf8ToUtf16(LocalTimeText(*engine.suspended_until)) << Markup(u"：")
          << Utf8ToUtf16(engine.suspension_reason) << Markup(u"</span>");
    return state;
  }
  // Besides having its own wording, an engine without requests must leave here, because the share
  // below divides by the request count.
  if (engine.requests == 0) {
    state << Markup(u"<span class=\"off\">尚无请求</span>");
    return state;
  }
  // Divided as doubles to keep the fraction: 3 failures in 20 requests give 0.15, shown as
  // unsteady with 15%.
  const double failing =
      static_cast<double>(EngineFailures(engine)) / static_cast<double>(engine.requests);
  // The bounds are compared with the unrounded share and belong to the worse state. Exactly 0.5 is
  // mostly failing, but 0.496 is still unsteady although Percent prints it as 50%.
  if (failing >= kMostlyFailing) {
    state << Markup(u"<span class=\"suspended\">多数失败（") << Percent(failing)
          << Markup(u"）</span>");
  } else if (failing >= kUnsteady) {
    state << Markup(u"<span class=\"unsteady\">不稳定（失败 ") << Percent(failing)
          << Markup(u"）</span>");
  } else {
    state << Markup(u"<span class=\"ok\">正常（失败 ") << Percent(failing) << Markup(u"）</span>");
  }
  return state;
}

// The engine's routes, when it has more than one or its one is not "direct", and a changed
// layout: what an operator looks at when an engine gives nothing. The administrator's page
// links the engine's test; the public one leads nowhere into the administration.
Html EngineNotes(size_t index, const EngineFigures& engine,
                 std::chrono::system_clock::time_point now, StatsReader reader) {
  Html notes;
  if (engine.layout_changed) {
    notes << Markup(u"<br><span class=\"layout\">版面可能已改变：连续 ")
          << static_cast<long long>(engine.no_items_in_a_row)
          << Markup(u" 次没有条目，而别的引擎有");
    if (reader == StatsReader::kAdministrator) {
      // The link counts engines from 1, as the table's first column does, so index 0 leads to
      // engine=1.
      notes << Markup(u"（请在<a href=\"/admin/engine-test?engine=")
            << static_cast<long long>(index + 1) << Markup(u"\">引擎测试</a>中试一试）");
    }
    notes << Markup(u"</span>");
  }
  // An engine with no routes gets no list either; empty() has to be tested before routes[0], which
  // does not exist then. A single route under another name than "direct" is still listed.
  if (engine.routes.size() < 2 && (engine.routes.empty() || engine.routes[0].name == "direct")) {
    return notes;
  }
  notes << Markup(u"<ul class=\"routes\">");
  for (const RouteFigures& route : engine.routes) {
    notes << Markup(u"<li>出口 ") << Utf8ToUtf16(route.name) << Markup(u"：");
    if (route.resting_until) {
      // The cast cuts off part seconds, so a route with 12.9 seconds left shows 12, and one in its
      // last second shows 0.
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(*route.resting_until - now).count();
      notes << Markup(u"<span class=\"route-resting\">休息 ") << static_cast<long long>(seconds)
            << Markup(u" 秒：") << Utf8ToUtf16(route.reason) << Markup(u"</span>");
    } else {
      notes << Markup(u"<span class=\"route-ok\">可用</span>");
    }
    notes << Markup(u"</li>");
  }
  notes << Markup(u"</ul>");
  return notes;
}

}  // namespace

Html SiteNoticeHtml(const Site& site, std::chrono::system_clock::time_point now) {
  Html html;
  if (const std::optional<SiteStandstill> why = SiteStandstillAt(site, now)) {
    html << Markup(u"<p id=\"site-notice\" class=\"site-notice\" role=\"status\">")
         << SiteNoticeText(*why) << Markup(u"</p>\n");
  }
  return html;
}

Html EngineStatsSection(const Site& site, std::u16string_view heading,
                        std::chrono::system_clock::time_point now, StatsReader reader) {
  Html html;
  html << Markup(u"<section class=\"admin-stats\">\n<h1 id=\"stats-title\">") << heading
       << Markup(u"</h1>\n") << SiteNoticeHtml(site, now) << Markup(u"<p class=\"since\">自 ")
       << Utf8ToUtf16(LocalTimeText(site.health().since()))
       << Markup(
              u" 起（本机的统计）</p>\n"
              u"<div class=\"table-scroll\" role=\"region\" aria-labelledby=\"stats-title\" "
              u"tabindex=\"0\">\n<table>\n<thead><tr>")
       << Markup(
              u"<th scope=\"col\">#</th><th scope=\"col\">引擎</th><th scope=\"col\">状态</th>"
              u"<th scope=\"col\">请求</th><th scope=\"col\">有结果</th>"
              u"<th scope=\"col\">条目</th><th scope=\"col\">失败</th><th scope=\"col\">p50</th>"
              u"<th scope=\"col\">p95</th><th scope=\"col\">最近</th></tr></thead>\n<tbody>\n");
  // Rows are matched by position: EngineState looks up the configuration with the same i, so the
  // figures must come in the order of the configured engines.
  const std::vector<EngineFigures> figures = site.health().Figures(now);
  for (size_t i = 0; i < figures.size(); ++i) {
    const EngineFigures& engine = figures[i];
    Html failures;
    // Walks the outcomes by number, which needs the enum's values to run from 0 without gaps and
    // to match the places in `outcomes`. Outcomes that count as an answer are left out, as are
    // kinds that never occurred, so an engine without failures has an empty cell.
    for (size_t kind = 0; kind < kHarvestOutcomes; ++kind) {
      const auto outcome = static_cast<HarvestOutcome>(kind);
      if (EngineAnswered(outcome) || engine.outcomes[kind] == 0) {
        continue;
      }
      failures << OutcomeText(outcome) << Markup(u" ")
               << static_cast<long long>(engine.outcomes[kind]) << Markup(u"<br>");
    }
    html << Markup(u"<tr><td>") << static_cast<long long>(i + 1)
         << Markup(u"</td><td class=\"name\">") << Utf8ToUtf16(engine.name) << Markup(u"</td><td>")
         << EngineState(site, i, engine) << EngineNotes(i, engine, now, reader)
         << Markup(u"</td><td>") << static_cast<long long>(engine.requests) << Markup(u"</td><td>")
         << static_cast<long long>(engine.with_items) << Markup(u"</td><td>")
         << static_cast<long long>(engine.items) << Markup(u"</td><td>") << failures
         << Markup(u"</td><td>") << engine.p50_ms << Markup(u" ms</td><td>") << engine.p95_ms
         << Markup(u" ms</td><td>") << Utf8ToUtf16(engine.last_detail) << Markup(u"</td></tr>\n");
  }
  html << Markup(u"</tbody>\n</table>\n</div>\n");
  // The site's own faults are never an engine's: they have a line of their own.
  const SiteFaultFigures faults = site.health().SiteFaults();
  html << Markup(u"<p class=\"site-faults\">本站故障：") << static_cast<long long>(faults.count)
       << Markup(u" 次");
  if (faults.last_time) {
    html << Markup(u"；最近一次 ") << Utf8ToUtf16(LocalTimeText(*faults.last_time)) << Markup(u"：")
         << Utf8ToUtf16(faults.last_reason);
  }
  html << Markup(u"</p>\n</section>\n");
  return html;
}

HttpResponse StatsPage(Site& site, const PageRequest&) {
  const int code_page = site.config().site.code_page;
  PageFrame frame;
  frame.title = u"引擎统计 - Vantiquery";
  Html html = PageStart(frame, code_page);
  // The clock is read once for the whole section, so suspensions, resting routes and the notice
  // are judged at the same moment. The same code page goes to the frame, the encoder and the
  // response, which have to agree for the text to be readable.
  html << EngineStatsSection(site, u"引擎统计", std::chrono::system_clock::now(),
                             StatsReader::kVisitor)
       << PageEnd();
  return HtmlResponse(200, EncodeForCodePage(html.text(), code_page), code_page);
}

}  // namespace vantiquery
