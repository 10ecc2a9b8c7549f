// Engines that stay in service: an engine's requests spread over its routes (source
// addresses 127.0.0.2, 127.0.0.3 ... all reach the demo engines at 127.0.0.1), a block
// resting the route it came on, a redirect to the verification page taken for a block,
// and a route that fails held against the route, never the engine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/config/outgoing_route.h"
#include "host/search/search_flow.h"
#include "src/frame/text.h"
#include "src/platform/curl_http_client.h"
#include "tests/fakes/fixture_http_server.h"
#include "tests/host/admin_test_support.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Engine 1 (the GBK demo engine) alone, on `routes`.
std::function<void(SiteConfig&)> OnlyTheFirstEngineOn(std::vector<std::string> routes) {
  return [routes](SiteConfig& config) {
    for (size_t engine = 1; engine < config.engines.size(); ++engine) {
      config.engines[engine].enabled = false;
    }
    config.engines[0].routes.clear();
    for (const std::string& text : routes) {
      Result<OutgoingRoute> route = ParseOutgoingRoute(text);
      ASSERT_TRUE(route.ok()) << route.error();
      config.engines[0].routes.push_back(*route);
    }
  };
}

class RoutesTest : public AdminSiteTest {
 protected:
  EngineFigures FirstEngine() { return site_->health().Figures(env_->WallNow())[0]; }
};

// With four source addresses and an engine that blocks each after two requests, eight
// searches in a row all get its items; the engine rests only once every route is blocked.
TEST_F(RoutesTest, FourRoutesCarryAnEngineFourTimesAsFar) {
  ASSERT_NO_FATAL_FAILURE(OpenSite(OnlyTheFirstEngineOn(
      {"bind:127.0.0.2", "bind:127.0.0.3", "bind:127.0.0.4", "bind:127.0.0.5"})));
  demo_->BlockEachAddressAfter("/gbk/s", 2);
  for (int i = 0; i < 8; ++i) {
    const SearchRun run = RunSearchHere(u"出口" + DecimalText(i));
    SCOPED_TRACE(i);
    EXPECT_EQ(run.status, 200) << run.error;
    EXPECT_EQ(run.items.size(), 10u);
  }
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
    EXPECT_EQ(demo_->CountFrom("/gbk/s", address), 2) << address;
  }
  EXPECT_FALSE(site_->health().Suspension(1, env_->WallNow()).has_value());

  // The ninth is blocked on one route, then on the next: two rest, two are free.
  EXPECT_EQ(RunSearchHere(u"出口九").status, 502);
  EXPECT_FALSE(site_->health().Suspension(1, env_->WallNow()).has_value());
  // The tenth meets the last two: every route rests, and the engine with them.
  const SearchRun tenth = RunSearchHere(u"出口十");
  ASSERT_EQ(tenth.harvests.size(), 4u);
  EXPECT_EQ(tenth.harvests[0].record.outcome, HarvestOutcome::kBlocked);
  const std::optional<std::string> suspended = site_->health().Suspension(1, env_->WallNow());
  ASSERT_TRUE(suspended.has_value());
  EXPECT_THAT(*suspended, HasSubstr("全部 4 个出口都在休息"));
  const EngineFigures figures = FirstEngine();
  ASSERT_EQ(figures.routes.size(), 4u);
  for (const RouteFigures& route : figures.routes) {
    SCOPED_TRACE(route.name);
    ASSERT_TRUE(route.resting_until.has_value());
    // The engine's Retry-After (300 s) counts where it is longer than the first rest (60 s).
    EXPECT_GE(*route.resting_until, env_->WallNow() + std::chrono::seconds(299));
    EXPECT_THAT(route.reason, HasSubstr("429"));
  }
  // An engine left out is not asked.
  const int asked = demo_->Count("/gbk/s");
  RunSearchHere(u"出口十一");
  EXPECT_EQ(demo_->Count("/gbk/s"), asked);
  // The statistics show each route's rest.
  EXPECT_THAT(PageText(Get("/stats")),
              HasSubstr("<li>出口 bind:127.0.0.5：<span class=\"route-resting\">休息 "));
}

// Searches at once take the routes in turn all the same: twelve searches on four routes of
// an engine that lets each address ask three times all get its items, three from each
// address, while the statistics are read beside them.
TEST_F(RoutesTest, SearchesAtOnceTakeTheRoutesInTurn) {
  ASSERT_NO_FATAL_FAILURE(OpenSite(OnlyTheFirstEngineOn(
      {"bind:127.0.0.2", "bind:127.0.0.3", "bind:127.0.0.4", "bind:127.0.0.5"})));
  demo_->BlockEachAddressAfter("/gbk/s", 3);
  std::vector<SearchRun> runs(12);
  std::atomic<bool> searching{true};
  std::thread reader([&] {
    while (searching) {
      EXPECT_EQ(Get("/stats").status, 200);
      EXPECT_EQ(Get("/api/stats").status, 200);
    }
  });
  {
    std::vector<std::thread> searches;
    for (size_t i = 0; i < runs.size(); ++i) {
      searches.emplace_back(
          [this, i, &runs] { runs[i] = RunSearchHere(u"同时" + DecimalText(i)); });
    }
    for (std::thread& search : searches) search.join();
  }
  searching = false;
  reader.join();
  for (const SearchRun& run : runs) {
    SCOPED_TRACE(Utf16ToUtf8(run.keyword));
    EXPECT_EQ(run.status, 200) << run.error;
    EXPECT_EQ(run.items.size(), 10u);
  }
  for (const char* address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
    EXPECT_EQ(demo_->CountFrom("/gbk/s", address), 3) << address;
  }
  for (const RouteFigures& route : FirstEngine().routes) {
    EXPECT_FALSE(route.resting_until.has_value()) << route.name;
  }
}

// A redirect to the engine's verification page is a block on that route, never "no items".
TEST_F(RoutesTest, ARedirectToTheVerificationPageIsABlock) {
  ASSERT_NO_FATAL_FAILURE(OpenSite([](SiteConfig& config) {
    OnlyTheFirstEngineOn({"bind:127.0.0.2", "bind:127.0.0.3"})(config);
    config.engines[0].blocked_url = "/verify\\?";
  }));
  demo_->RedirectToVerification("/gbk/s");
  const SearchRun run = RunSearchHere(u"验证");
  ASSERT_EQ(run.harvests.size(), 4u);
  const HarvestRecord& record = run.harvests[0].record;
  EXPECT_EQ(record.outcome, HarvestOutcome::kBlocked);
  EXPECT_THAT(record.detail, HasSubstr("/verify?from=/gbk/s"));
  // Asked once more on the other route, which was sent there too.
  EXPECT_EQ(demo_->CountFrom("/gbk/s", "127.0.0.2"), 1);
  EXPECT_EQ(demo_->CountFrom("/gbk/s", "127.0.0.3"), 1);
  const EngineFigures figures = FirstEngine();
  EXPECT_EQ(figures.outcomes[static_cast<size_t>(HarvestOutcome::kBlocked)], 2u);
  EXPECT_EQ(figures.outcomes[static_cast<size_t>(HarvestOutcome::kNoItems)], 0u);
}

// An engine whose only route is an HTTP proxy is asked through it; a route that fails (a
// proxy nobody answers for, an address the machine does not have) is the route's fault.
TEST_F(RoutesTest, ThroughAProxyAndRoutesThatFail) {
  FixtureHttpServer proxy;
  const std::string proxy_route = "http://127.0.0.1:" + std::to_string(proxy.port());
  ASSERT_NO_FATAL_FAILURE(OpenSite(OnlyTheFirstEngineOn({proxy_route})));
  // The proxy answers with what the engine would have: its page, fetched here first.
  const std::string engine_page = DemoUrl("/gbk/s");
  std::shared_ptr<HttpClient> direct = MakeCurlHttpClient({}, u"MSXML2.ServerXMLHTTP");
  direct->Open(u"GET", Utf8ToUtf16(engine_page + "?wd=%B4%FA%C0%ED"), false);
  direct->Send();
  proxy.Route(engine_page,
              {200, {{"Content-Type", "text/html; charset=gbk"}}, direct->response_body()});
  const SearchRun through = RunSearchHere(u"代理");
  EXPECT_EQ(through.status, 200) << through.error;
  EXPECT_EQ(through.items.size(), 10u);
  ASSERT_FALSE(proxy.Requests().empty());
  EXPECT_THAT(proxy.Requests().back().target, ::testing::StartsWith(engine_page + "?wd="));

  const struct { const char* route; } failing[] = {{"http://127.0.0.1:1"}, {"bind:192.0.2.1"}};
  for (const auto& c : failing) {
    SCOPED_TRACE(c.route);
    ASSERT_NO_FATAL_FAILURE(OpenSite(OnlyTheFirstEngineOn({c.route})));
    const SearchRun run = RunSearchHere(u"出口故障");
    ASSERT_EQ(run.harvests.size(), 4u);
    EXPECT_EQ(run.harvests[0].record.outcome, HarvestOutcome::kRouteFault);
    const EngineFigures figures = FirstEngine();
    EXPECT_EQ(figures.consecutive_failures, 0);  // nothing held against the engine
    ASSERT_TRUE(figures.routes[0].resting_until.has_value());
    EXPECT_THAT(figures.routes[0].reason, HasSubstr("出口故障"));
  }
}

// An engine whose page parses to nothing while the others find items is flagged once
// no_items_alarm harvests in a row did; it is not suspended, and items end the run.
TEST_F(RoutesTest, AChangedLayoutIsFlagged) {
  ASSERT_NO_FATAL_FAILURE(OpenAdminSite([](SiteConfig& config) {
    config.engines[3].enabled = false;
    config.health.no_items_alarm = 3;
    config.engines[0].item_start = "<div class=\"result-since-the-redesign\">";
  }));
  for (int i = 0; i < 3; ++i) {
    const SearchRun run = RunSearchHere(u"版面" + DecimalText(i));
    ASSERT_EQ(run.status, 200) << run.error;
    EXPECT_EQ(run.harvests[0].record.outcome, HarvestOutcome::kNoItems);
  }
  EngineFigures figures = FirstEngine();
  EXPECT_EQ(figures.no_items_in_a_row, 3);
  EXPECT_TRUE(figures.layout_changed);
  EXPECT_FALSE(figures.suspended_until.has_value());
  const std::vector<std::string> log = Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.find("its layout may have changed") != std::string::npos;
                          }),
            1);
  const std::string cookie = LogIn();
  // The public page says so and leads nowhere into the administration; the admin's links
  // the engine's test.
  const std::string stats_page = PageText(Get("/stats"));
  EXPECT_THAT(stats_page, HasSubstr("版面可能已改变：连续 3 次没有条目"));
  EXPECT_THAT(stats_page, Not(HasSubstr("/admin/engine-test")));
  EXPECT_THAT(PageText(Get("/admin/stats", {{"Cookie", cookie}})),
              HasSubstr("<a href=\"/admin/engine-test?engine=1\">引擎测试</a>"));
  const HttpResponse stats = Get("/api/stats");
  EXPECT_THAT(stats.body, HasSubstr(R"("noItemsInARow":3)"));
  EXPECT_THAT(stats.body, HasSubstr(R"("routes":[{"route":"direct","state":"ok"}])"));
  // The admin engine test says so of the engine, with the run's last keyword in its form.
  const std::string test_page = PageText(Get("/admin/engine-test?engine=1", {{"Cookie", LogIn()}}));
  EXPECT_THAT(test_page, HasSubstr("版面可能已改变：国标搜索 连续 3 次没有条目"));
  EXPECT_THAT(test_page, HasSubstr("name=\"Keyword\" value=\"版面2\""));
}

// A site that cannot search at all says so on its home page (in the page as served), on
// /stats and on the admin home; one that can, does not.
TEST_F(RoutesTest, ASiteWithNoEngineToAskSaysSo) {
  const struct {
    const char* label;
    std::function<void(SiteConfig&)> edit;
    const char* notice;  // nullptr: none
  } cases[] = {
      {"engines on", [](SiteConfig&) {}, nullptr},
      {"every engine off",
       [](SiteConfig& config) {
         for (EngineConfig& engine : config.engines) engine.enabled = false;
       },
       "本站还没有启用任何搜索引擎"},
      {"the only engine on blocks the site",
       [](SiteConfig& config) {
         for (size_t engine = 0; engine < 3; ++engine) config.engines[engine].enabled = false;
       },
       "本站的搜索引擎现在都暂停了"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(OpenAdminSite(c.edit));
    // A keyword of its own: the site folder, and the cache with it, stays between cases.
    RunSearchHere(u"告示" + Utf8ToUtf16(c.label));  // the blocked engine suspends itself here
    const std::string cookie = LogIn();
    for (const char* page : {"/", "/stats", "/admin/"}) {
      const std::string text = PageText(Get(page, {{"Cookie", cookie}}));
      if (c.notice == nullptr) {
        EXPECT_THAT(text, Not(HasSubstr("site-notice"))) << page;
      } else {
        EXPECT_THAT(text, HasSubstr("id=\"site-notice\"")) << page;
        EXPECT_THAT(text, HasSubstr(c.notice)) << page;
      }
    }
  }
}

}  // namespace
}  // namespace vantiquery
