// One engine's harvest as the site runs it, and how each outcome lands in the engines'
// health.

#include "host/library/engine_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fakes/fixture_http_server.h"
#include "tests/host/site_test_support.h"

namespace vantiquery {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Optional;

// A loopback port nothing listens on.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

FixtureResponse EnginePage(int status, std::string body) {
  return FixtureResponse{status, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body)};
}

std::string Items(int count) {
  std::string html = "<ol>";
  for (int n = 1; n <= count; ++n) {
    html += "<li class=\"item\"><span class=\"url\">http://a.example/" + std::to_string(n) +
            "</span><a class=\"t\">标题" + std::to_string(n) + "</a><p>摘要</p></li>";
  }
  return html + "</ol>";
}

class HarvestEngineTest : public SiteTest {
 protected:
  // The site's engines: the demo's UTF-8 profile (with its error text) at each of `urls`.
  void OpenWithEngines(const std::vector<std::string>& urls,
                       const std::function<void(SiteConfig&)>& edit = {}) {
    ASSERT_NO_FATAL_FAILURE(OpenSite([&](SiteConfig& config) {
      EngineConfig profile = config.engines[1];
      profile.error_html = "访问受限";
      config.engines.clear();
      for (const std::string& url : urls) {
        profile.name = url.substr(url.rfind('/') + 1);
        profile.url = url;
        config.engines.push_back(profile);
      }
      config.health = HealthConfig{3, 60, 3600};
      if (edit) edit(config);
    }));
  }

  FixtureHttpServer engine_;
};

// Each way a harvest can end is recorded as what it was.
TEST_F(HarvestEngineTest, EachOutcomeIsRecordedAsWhatItWas) {
  engine_.Route("/items", EnginePage(200, Items(3)));
  engine_.Route("/nothing", EnginePage(200, "<p>没有找到</p>"));
  engine_.Route("/error-page", EnginePage(200, "<h1>访问受限</h1>" + Items(3)));
  engine_.Route("/busy", EnginePage(503, Items(3)));
  engine_.Route("/limited", EnginePage(429, "slow down"));
  engine_.Route("/forbidden", EnginePage(403, Items(3)));
  ASSERT_NO_FATAL_FAILURE(
      OpenWithEngines({engine_.Url("/items?q=[keyword]"), engine_.Url("/nothing?q=[keyword]"),
                       engine_.Url("/error-page?q=[keyword]"), engine_.Url("/busy?q=[keyword]"),
                       engine_.Url("/limited?q=[keyword]"), engine_.Url("/forbidden?q=[keyword]"),
                       "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/refused?q=[keyword]",
                       engine_.Url("/items?q=[keyword]")},
                      [](SiteConfig& config) { config.engines[7].item_start = "("; }));

  const struct {
    HarvestOutcome outcome;
    int items;
    const char* detail;
    bool suspended;
  } cases[] = {
      {HarvestOutcome::kItems, 3, "3 items", false},
      {HarvestOutcome::kNoItems, 0, "0 items", false},
      {HarvestOutcome::kErrorPage, 0, "error text", true},
      {HarvestOutcome::kHttpStatus, 0, "status 503", false},
      {HarvestOutcome::kBlocked, 0, "status 429", true},
      {HarvestOutcome::kBlocked, 0, "status 403", true},
      {HarvestOutcome::kFetchFailed, 0, "", false},
      {HarvestOutcome::kFault, 0, "error 5", false},
  };
  const auto now = std::chrono::system_clock::now();
  for (size_t engine = 1; engine <= std::size(cases); ++engine) {
    const auto& c = cases[engine - 1];
    SCOPED_TRACE(site_->config().engines[engine - 1].url);
    const HarvestRecord record = HarvestEngine(*site_, engine, u"软件");
    EXPECT_EQ(record.outcome, c.outcome) << OutcomeName(record.outcome) << ": " << record.detail;
    EXPECT_EQ(record.items, c.items);
    EXPECT_THAT(record.detail, HasSubstr(c.detail));
    EXPECT_EQ(site_->health().Suspension(engine, now).has_value(), c.suspended);
    const EngineFigures figures = site_->health().Figures(now)[engine - 1];
    EXPECT_EQ(figures.requests, 1u);
    EXPECT_EQ(figures.outcomes[static_cast<size_t>(c.outcome)], 1u);
  }
  EXPECT_EQ(HarvestEngine(*site_, 9, u"软件").outcome, HarvestOutcome::kFault);
  EXPECT_EQ(HarvestEngine(*site_, 0, u"软件").outcome, HarvestOutcome::kFault);
}

// Failures in a row suspend the engine, which is then not asked until the time is over.
TEST_F(HarvestEngineTest, FailuresInARowSuspendAndASuspendedEngineIsNotAsked) {
  engine_.Route("/busy", EnginePage(500, "oops"));
  ASSERT_NO_FATAL_FAILURE(OpenWithEngines({engine_.Url("/busy?q=[keyword]")}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(HarvestEngine(*site_, 1, u"软件").outcome, HarvestOutcome::kHttpStatus);
  }
  EXPECT_THAT(site_->health().Suspension(1, std::chrono::system_clock::now()),
              Optional(std::string("连续失败 3 次，最近一次：status 500")));
  const HarvestRecord suspended = HarvestEngine(*site_, 1, u"软件");
  EXPECT_EQ(suspended.outcome, HarvestOutcome::kSuspended);
  EXPECT_EQ(suspended.detail, "连续失败 3 次，最近一次：status 500");
  EXPECT_EQ(engine_.Requests().size(), 3u);
}

// An engine result file left by an earlier harvest (one the aggregation never took) does
// not make an error page look like a good harvest.
TEST_F(HarvestEngineTest, AnEarlierFileDoesNotHideAnErrorPage) {
  engine_.Route("/engine", EnginePage(200, Items(3)));
  ASSERT_NO_FATAL_FAILURE(OpenWithEngines({engine_.Url("/engine?q=[keyword]")}));
  EXPECT_EQ(HarvestEngine(*site_, 1, u"软件").outcome, HarvestOutcome::kItems);

  engine_.Route("/engine", EnginePage(200, "<h1>访问受限</h1>"));
  const HarvestRecord record = HarvestEngine(*site_, 1, u"软件");
  EXPECT_EQ(record.outcome, HarvestOutcome::kErrorPage) << record.detail;
  EXPECT_TRUE(site_->health().Suspension(1, std::chrono::system_clock::now()).has_value());
}

}  // namespace
}  // namespace vantiquery

namespace vantiquery {
namespace {

// A search that reports its progress tells of each engine once, as it ends, with the
// engines still pending then: the slow one is pending while the others end.
TEST_F(SiteTest, TheProgressNamesThePendingEngines) {
  ASSERT_NO_FATAL_FAILURE(OpenSite());
  std::vector<std::pair<size_t, std::vector<std::string>>> reports;
  const SearchRun run = RunSearchHere(
      u"进度", false, [&](const EngineRun& engine, const std::vector<std::string>& pending) {
        reports.emplace_back(engine.engine, pending);
      });
  ASSERT_EQ(run.status, 200);
  std::vector<size_t> engines;
  bool slow_pending = false;
  for (const auto& [engine, pending] : reports) {
    engines.push_back(engine);
    for (const std::string& name : pending) slow_pending = slow_pending || name == "慢速搜索";
  }
  std::sort(engines.begin(), engines.end());
  EXPECT_EQ(engines, (std::vector<size_t>{1, 2, 3, 4}));
  EXPECT_TRUE(slow_pending);
  EXPECT_EQ(reports.back().first, 3u);  // the slow engine ends last, with none pending
  EXPECT_TRUE(reports.back().second.empty());
}

// A harvest that fails with something other than the library's own error is that engine's
// fault: the search goes on with the other engines, and the process lives.
TEST_F(SiteTest, AHarvestThatThrowsIsItsEnginesFault) {
  ASSERT_NO_FATAL_FAILURE(OpenSite({}, [](ClassRegistry& registry) {
    registry.Register(u"Vantiquery.Download", []() -> std::shared_ptr<ScriptObject> {
      throw std::runtime_error("no memory for the harvest");
    });
  }));
  std::vector<size_t> reported;
  const SearchRun run =
      RunSearchHere(u"软件", false, [&](const EngineRun& engine, const std::vector<std::string>&) {
        reported.push_back(engine.engine);
      });
  // No engine answered: nothing is cached, and the search says why.
  EXPECT_THAT(run.error, HasSubstr("no engine answered"));
  EXPECT_EQ(run.status, 502);
  ASSERT_EQ(run.harvests.size(), 4u);
  for (const EngineRun& engine : run.harvests) {
    SCOPED_TRACE(engine.name);
    EXPECT_EQ(engine.record.outcome, HarvestOutcome::kFault);
    // The page shows a reference; what failed is in the log under it.
    EXPECT_THAT(engine.record.detail, HasSubstr("internal error (reference R"));
    EXPECT_THAT(Log(), testing::Contains(AllOf(HasSubstr(IncidentReference(engine.record.detail)),
                                               HasSubstr("no memory for the harvest"))));
  }
  EXPECT_EQ(reported.size(), 4u);
  EXPECT_TRUE(run.items.empty());
  EXPECT_EQ(site_->health()
                .Figures(std::chrono::system_clock::now())[0]
                .outcomes[static_cast<size_t>(HarvestOutcome::kFault)],
            1u);
  EXPECT_THAT(Log(), testing::Contains(HasSubstr("no memory for the harvest")));
  EXPECT_EQ(demo_->Total(), 0);
}

}  // namespace
}  // namespace vantiquery
