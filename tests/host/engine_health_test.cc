#include "host/engines/engine_health.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantiquery {
namespace {

using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Optional;
using Clock = std::chrono::system_clock;

// Three failures in a row suspend; the first suspension lasts 60 s, doubled up to 200 s.
constexpr HealthConfig kHealth{3, 60, 200};

HarvestRecord Outcome(HarvestOutcome outcome, std::string detail = "", int items = 0,
                      std::chrono::milliseconds duration = std::chrono::milliseconds(10)) {
  return HarvestRecord{outcome, items, duration, std::move(detail)};
}

class EngineHealthTest : public ::testing::Test {
 protected:
  const Clock::time_point start_ = Clock::time_point(seconds(1'800'000'000));
  EngineHealth health_{{"one", "two"}, kHealth, start_};
};

// A block or an engine's error page suspends at once, with the reason shown.
TEST_F(EngineHealthTest, ABlockOrErrorPageSuspendsAtOnce) {
  const struct {
    HarvestOutcome outcome;
    const char* detail;
    const char* reason;
  } cases[] = {
      {HarvestOutcome::kBlocked, "status 403", "被搜索引擎拒绝（status 403）"},
      {HarvestOutcome::kBlocked, "status 429", "被搜索引擎拒绝（status 429）"},
      {HarvestOutcome::kErrorPage, "the page holds the engine's error text",
       "搜索引擎返回了出错页面（the page holds the engine's error text）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    EngineHealth health({"one", "two"}, kHealth, Clock::time_point(seconds(1'800'000'000)));
    health.Record(1, Outcome(c.outcome, c.detail), start_);
    EXPECT_THAT(health.Suspension(1, start_), Optional(std::string(c.reason)));
    EXPECT_EQ(health.Suspension(2, start_), std::nullopt);  // the other engine is not touched
    EXPECT_THAT(health.Suspension(1, start_ + seconds(59)), Optional(std::string(c.reason)));
    EXPECT_EQ(health.Suspension(1, start_ + seconds(60)), std::nullopt);

    const EngineFigures figures = health.Figures(start_)[0];
    EXPECT_EQ(figures.requests, 1u);
    EXPECT_EQ(figures.outcomes[static_cast<size_t>(c.outcome)], 1u);
    ASSERT_TRUE(figures.suspended_until.has_value());
    EXPECT_EQ(*figures.suspended_until, start_ + seconds(60));
    EXPECT_EQ(figures.suspension_reason, c.reason);
    EXPECT_EQ(figures.last_detail, c.detail);
    // Once the time has passed, the figures no longer show a suspension.
    EXPECT_FALSE(health.Figures(start_ + seconds(60))[0].suspended_until.has_value());
  }
}

// The engine's own failures to answer count; the configured number of them in a row
// suspends. A fault of the harvest itself (a profile's bad pattern) is not the engine's,
// and neither is one of the site's own; an engine left unasked (suspended, throttled) is
// neither a failure nor a good harvest.
TEST_F(EngineHealthTest, FailuresInARowSuspend) {
  const struct {
    const char* label;
    std::vector<HarvestOutcome> outcomes;
    bool suspended;
  } cases[] = {
      {"two failures", {HarvestOutcome::kFetchFailed, HarvestOutcome::kHttpStatus}, false},
      {"three failures to answer",
       {HarvestOutcome::kFetchFailed, HarvestOutcome::kHttpStatus, HarvestOutcome::kFetchFailed},
       true},
      {"faults of the harvest's own",
       {HarvestOutcome::kFault, HarvestOutcome::kFault, HarvestOutcome::kFault,
        HarvestOutcome::kFault},
       false},
      {"faults of the site's own",
       {HarvestOutcome::kFetchFailed, HarvestOutcome::kSiteFault, HarvestOutcome::kSiteFault,
        HarvestOutcome::kFetchFailed},
       false},
      {"throttled harvests do not end a run of failures",
       {HarvestOutcome::kFetchFailed, HarvestOutcome::kFetchFailed, HarvestOutcome::kThrottled,
        HarvestOutcome::kFetchFailed},
       true},
      {"a harvest without items in between",
       {HarvestOutcome::kFetchFailed, HarvestOutcome::kFetchFailed, HarvestOutcome::kNoItems,
        HarvestOutcome::kFetchFailed, HarvestOutcome::kFetchFailed},
       false},
      {"a harvest with items in between",
       {HarvestOutcome::kHttpStatus, HarvestOutcome::kHttpStatus, HarvestOutcome::kItems,
        HarvestOutcome::kHttpStatus},
       false},
      // A suspended engine was not asked: that is no failure, and no good harvest either.
      {"suspended harvests do not count",
       {HarvestOutcome::kFetchFailed, HarvestOutcome::kSuspended, HarvestOutcome::kFetchFailed,
        HarvestOutcome::kSuspended},
       false},
      {"nor do they end a run of failures",
       {HarvestOutcome::kFetchFailed, HarvestOutcome::kFetchFailed, HarvestOutcome::kSuspended,
        HarvestOutcome::kFetchFailed},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EngineHealth health({"one"}, kHealth, Clock::time_point(seconds(1'800'000'000)));
    for (const HarvestOutcome outcome : c.outcomes) {
      health.Record(1, Outcome(outcome, "status 502"), start_);
    }
    EXPECT_EQ(health.Suspension(1, start_).has_value(), c.suspended);
  }

  health_.Record(1, Outcome(HarvestOutcome::kFetchFailed, "time-out"), start_);
  health_.Record(1, Outcome(HarvestOutcome::kHttpStatus, "status 500"), start_);
  health_.Record(1, Outcome(HarvestOutcome::kFetchFailed, "connection refused"), start_);
  EXPECT_THAT(health_.Suspension(1, start_),
              Optional(std::string("连续失败 3 次，最近一次：connection refused")));
  EXPECT_EQ(health_.Figures(start_)[0].consecutive_failures, 3);
}

// Each suspension that follows another without a good harvest lasts twice as long, up to
// the maximum; a good harvest starts again from the first length.
TEST_F(EngineHealthTest, SuspensionsDoubleUpToTheMaximumUntilAGoodHarvest) {
  Clock::time_point now = start_;
  std::vector<int64_t> lengths;
  for (int i = 0; i < 4; ++i) {
    health_.Record(1, Outcome(HarvestOutcome::kBlocked, "status 429"), now);
    const Clock::time_point until = *health_.Figures(now)[0].suspended_until;
    lengths.push_back(std::chrono::duration_cast<seconds>(until - now).count());
    now = until;
  }
  EXPECT_EQ(lengths, (std::vector<int64_t>{60, 120, 200, 200}));

  // Failures in a row do the same, and a good harvest (even without items) ends it all.
  for (int i = 0; i < 3; ++i) health_.Record(2, Outcome(HarvestOutcome::kFetchFailed), now);
  EXPECT_EQ(*health_.Figures(now)[1].suspended_until, now + seconds(60));
  now += seconds(60);
  health_.Record(2, Outcome(HarvestOutcome::kFetchFailed), now);  // still failing: doubled
  EXPECT_EQ(*health_.Figures(now)[1].suspended_until, now + seconds(120));
  now += seconds(120);
  health_.Record(2, Outcome(HarvestOutcome::kNoItems), now);
  EXPECT_EQ(health_.Figures(now)[1].consecutive_failures, 0);
  for (int i = 0; i < 2; ++i) health_.Record(2, Outcome(HarvestOutcome::kFetchFailed), now);
  EXPECT_EQ(health_.Suspension(2, now), std::nullopt);  // the count starts again
  health_.Record(2, Outcome(HarvestOutcome::kFetchFailed), now);
  EXPECT_EQ(*health_.Figures(now)[1].suspended_until, now + seconds(60));

  health_.Record(1, Outcome(HarvestOutcome::kItems, "10 items", 10), now);
  health_.Record(1, Outcome(HarvestOutcome::kBlocked, "status 403"), now);
  EXPECT_EQ(*health_.Figures(now)[0].suspended_until, now + seconds(60));
}

TEST_F(EngineHealthTest, FiguresCountRequestsItemsAndOutcomes) {
  health_.Record(1, Outcome(HarvestOutcome::kItems, "10 items", 10), start_);
  health_.Record(1, Outcome(HarvestOutcome::kItems, "7 items", 7), start_);
  health_.Record(1, Outcome(HarvestOutcome::kNoItems, "0 items"), start_);
  health_.Record(1, Outcome(HarvestOutcome::kHttpStatus, "status 503"), start_);
  health_.Record(1, Outcome(HarvestOutcome::kSuspended, "suspended: ..."), start_);
  health_.Record(0, Outcome(HarvestOutcome::kItems, "", 5), start_);  // no such engine
  health_.Record(3, Outcome(HarvestOutcome::kItems, "", 5), start_);

  const std::vector<EngineFigures> figures = health_.Figures(start_);
  ASSERT_EQ(figures.size(), 2u);
  EXPECT_EQ(figures[0].name, "one");
  EXPECT_EQ(figures[0].requests, 4u);  // the suspended one was not a request
  EXPECT_EQ(figures[0].with_items, 2u);
  EXPECT_EQ(figures[0].items, 17u);
  EXPECT_EQ(figures[0].outcomes[static_cast<size_t>(HarvestOutcome::kItems)], 2u);
  EXPECT_EQ(figures[0].outcomes[static_cast<size_t>(HarvestOutcome::kNoItems)], 1u);
  EXPECT_EQ(figures[0].outcomes[static_cast<size_t>(HarvestOutcome::kHttpStatus)], 1u);
  EXPECT_EQ(figures[0].outcomes[static_cast<size_t>(HarvestOutcome::kSuspended)], 1u);
  EXPECT_EQ(figures[0].last_detail, "status 503");  // a suspended harvest tells nothing new
  EXPECT_EQ(figures[0].consecutive_failures, 1);
  EXPECT_EQ(figures[1].name, "two");
  EXPECT_EQ(figures[1].requests, 0u);
  EXPECT_EQ(figures[1].p50_ms, 0);
  EXPECT_EQ(health_.Suspension(0, start_), std::nullopt);
  EXPECT_EQ(health_.Suspension(3, start_), std::nullopt);
}

// The time percentiles are those of the latest harvests (nearest rank), suspended ones
// left out.
TEST_F(EngineHealthTest, TimePercentilesOfTheLatestHarvests) {
  const struct {
    const char* label;
    std::vector<int> milliseconds;
    int64_t p50;
    int64_t p95;
  } cases[] = {
      {"one harvest", {40}, 40, 40},
      {"two harvests", {10, 30}, 10, 30},
      {"1 to 100 in reverse", {}, 50, 95},
      {"twenty", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 1000}, 10, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EngineHealth health({"one"}, kHealth, Clock::time_point(seconds(1'800'000'000)));
    std::vector<int> milliseconds = c.milliseconds;
    if (milliseconds.empty()) {
      for (int ms = 100; ms >= 1; --ms) milliseconds.push_back(ms);
    }
    for (const int ms : milliseconds) {
      health.Record(1, Outcome(HarvestOutcome::kItems, "", 1, std::chrono::milliseconds(ms)),
                    start_);
      health.Record(1, Outcome(HarvestOutcome::kSuspended, "", 0, std::chrono::milliseconds(99999)),
                    start_);
    }
    const EngineFigures figures = health.Figures(start_)[0];
    EXPECT_EQ(figures.p50_ms, c.p50);
    EXPECT_EQ(figures.p95_ms, c.p95);
  }

  // Only the latest harvests count: a slow past is forgotten.
  for (int i = 0; i < 1000; ++i) {
    health_.Record(1, Outcome(HarvestOutcome::kItems, "", 1, std::chrono::milliseconds(5000)),
                   start_);
  }
  for (int i = 0; i < 300; ++i) {
    health_.Record(1, Outcome(HarvestOutcome::kItems, "", 1, std::chrono::milliseconds(20)),
                   start_);
  }
  EXPECT_EQ(health_.Figures(start_)[0].p95_ms, 20);
  EXPECT_EQ(health_.Figures(start_)[0].requests, 1300u);
}

TEST(OutcomeNameTest, NamesEveryOutcome) {
  std::vector<std::string> names;
  for (size_t kind = 0; kind < kHarvestOutcomes; ++kind) {
    names.push_back(OutcomeName(static_cast<HarvestOutcome>(kind)));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"items", "no items", "fetch failed", "status",
                                             "blocked", "error page", "fault", "suspended",
                                             "throttled", "site fault", "route fault"}));
}

// A fault of the site's own goes to the site's figures, never to an engine's.
TEST_F(EngineHealthTest, SiteFaultsAreTheSites) {
  health_.Record(1, Outcome(HarvestOutcome::kSiteFault, "Temp/1_x.xml: error 70"), start_);
  health_.RecordSiteFault("index/x.xml: error 61: Disk full", start_ + seconds(5));
  const EngineFigures engine = health_.Figures(start_)[0];
  EXPECT_EQ(engine.requests, 0u);
  EXPECT_EQ(engine.outcomes[static_cast<size_t>(HarvestOutcome::kSiteFault)], 0u);
  EXPECT_EQ(engine.consecutive_failures, 0);
  const SiteFaultFigures site = health_.SiteFaults();
  EXPECT_EQ(site.count, 2u);
  EXPECT_EQ(site.last_reason, "index/x.xml: error 61: Disk full");
  EXPECT_EQ(site.last_time, start_ + seconds(5));
}

// The counts outlive a restart: what one EngineHealth saved, another adds back to the
// engine of the same name, with the earlier start; a text that is not such a save changes
// nothing.
TEST_F(EngineHealthTest, TheCountsAreKeptAcrossARestart) {
  health_.Record(1, Outcome(HarvestOutcome::kItems, "", 7), start_);
  health_.Record(2, Outcome(HarvestOutcome::kFetchFailed, "time-out"), start_);
  health_.Record(2, Outcome(HarvestOutcome::kBlocked, "status 403"), start_);
  const std::string saved = health_.SavedFigures();

  // The engines in another order, one of them new.
  EngineHealth restarted({"two", "three", "one"}, kHealth, start_ + seconds(3600));
  for (const char* broken : {"", "{", R"({"since":1})", R"({"since":1,"engines":[{"name":1}]})"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(restarted.RestoreFigures(broken));
  }
  EXPECT_EQ(restarted.Figures(start_)[0].requests, 0u);
  ASSERT_TRUE(restarted.RestoreFigures(saved));
  const std::vector<EngineFigures> figures = restarted.Figures(start_);
  EXPECT_EQ(figures[0].requests, 2u);
  EXPECT_EQ(EngineFailures(figures[0]), 2u);
  EXPECT_EQ(figures[0].outcomes[static_cast<size_t>(HarvestOutcome::kBlocked)], 1u);
  EXPECT_FALSE(figures[0].suspended_until.has_value());  // a suspension ends with the host
  EXPECT_EQ(figures[1].requests, 0u);
  EXPECT_EQ(figures[2].requests, 1u);
  EXPECT_EQ(figures[2].items, 7u);
  EXPECT_EQ(figures[2].with_items, 1u);
  EXPECT_EQ(restarted.since(), health_.since());  // the earlier start
}

// On its route: a block or the route's own fault rests that route alone, the engine is
// asked on the others in turn, and it is suspended only while every route rests. A rest
// doubles as a suspension does, takes a longer Retry-After within the maximum, and starts
// over on the route after a good harvest there.
TEST_F(EngineHealthTest, ARouteRestsAloneAndTheEngineOnlyWithAllOfIt) {
  EngineHealth health({"one", "two"}, kHealth, start_, {{"a", "b"}});
  const auto on = [](size_t route, HarvestOutcome outcome, int retry_after = 0) {
    HarvestRecord record = Outcome(outcome, "status 429");
    record.route = route;
    record.retry_after = seconds(retry_after);
    return record;
  };
  const auto resting_until = [&health](size_t route, Clock::time_point now) {
    return health.Figures(now)[0].routes[route].resting_until;
  };
  EXPECT_EQ(health.NextRoute(1, start_), 0u);
  EXPECT_EQ(health.NextRoute(1, start_), 1u);
  EXPECT_EQ(health.NextRoute(1, start_), 0u);
  ASSERT_EQ(health.Figures(start_)[1].routes.size(), 1u);  // "direct", where none are named
  EXPECT_EQ(health.Figures(start_)[1].routes[0].name, "direct");

  health.Record(1, on(0, HarvestOutcome::kBlocked), start_);
  EXPECT_EQ(health.Suspension(1, start_), std::nullopt);
  EXPECT_EQ(health.NextRoute(1, start_), 1u);
  EXPECT_EQ(health.NextRoute(1, start_), 1u);  // the resting one passed over
  health.Record(1, on(1, HarvestOutcome::kRouteFault), start_);
  // Neither the block nor the route's fault is a failure to answer.
  EXPECT_EQ(health.Figures(start_)[0].consecutive_failures, 0);
  EXPECT_THAT(health.Suspension(1, start_), Optional(HasSubstr("全部 2 个出口都在休息")));
  EXPECT_EQ(health.NextRoute(1, start_), std::nullopt);
  EXPECT_EQ(health.Suspension(2, start_), std::nullopt);
  EXPECT_EQ(health.Figures(start_)[0].suspended_until, start_ + seconds(60));

  const Clock::time_point later = start_ + seconds(60);
  EXPECT_EQ(health.Suspension(1, later), std::nullopt);
  health.Record(1, on(0, HarvestOutcome::kBlocked), later);
  EXPECT_EQ(resting_until(0, later), later + seconds(120));  // doubled
  health.Record(1, on(1, HarvestOutcome::kBlocked, 500), later);
  EXPECT_EQ(resting_until(1, later), later + seconds(200));  // its Retry-After, within 200 s
  health.Record(1, on(0, HarvestOutcome::kBlocked, 90), later);
  EXPECT_EQ(resting_until(0, later), later + seconds(200));  // the third: the maximum

  const Clock::time_point again = later + seconds(200);
  health.Record(1, on(0, HarvestOutcome::kItems), again);
  health.Record(1, on(0, HarvestOutcome::kBlocked), again);
  EXPECT_EQ(resting_until(0, again), again + seconds(60));  // after items, from the start

  // Blocks are no failures to answer: two and a bad status on the third route do not make
  // the three in a row that suspend an engine.
  EngineHealth three({"one"}, kHealth, start_, {{"a", "b", "c"}});
  three.Record(1, on(0, HarvestOutcome::kBlocked), start_);
  three.Record(1, on(1, HarvestOutcome::kErrorPage), start_);
  three.Record(1, on(2, HarvestOutcome::kHttpStatus), start_);
  EXPECT_EQ(three.Suspension(1, start_), std::nullopt);
  EXPECT_EQ(three.NextRoute(1, start_), 2u);
}

// A page without items while other engines found some counts a run; at no_items_alarm the
// layout is taken to have changed, once, without a suspension; the run outlives a restart
// and ends with items.
TEST_F(EngineHealthTest, ARunOfPagesWithoutItemsFlagsTheLayout) {
  HealthConfig config = kHealth;
  config.no_items_alarm = 2;
  EngineHealth health({"one"}, config, start_);
  EXPECT_FALSE(health.RecordNoItemsWhileOthersFound(1, "词"));
  EXPECT_TRUE(health.RecordNoItemsWhileOthersFound(1, "词"));
  EXPECT_FALSE(health.RecordNoItemsWhileOthersFound(1, "词"));  // told once
  EXPECT_FALSE(health.RecordNoItemsWhileOthersFound(2, "词"));  // no such engine
  EngineFigures figures = health.Figures(start_)[0];
  EXPECT_EQ(figures.no_items_in_a_row, 3);
  EXPECT_TRUE(figures.layout_changed);
  EXPECT_EQ(figures.no_items_keyword, "词");
  EXPECT_EQ(health.Suspension(1, start_), std::nullopt);

  EngineHealth restarted({"one"}, config, start_);
  ASSERT_TRUE(restarted.RestoreFigures(health.SavedFigures()));
  figures = restarted.Figures(start_)[0];
  EXPECT_EQ(figures.no_items_in_a_row, 3);
  EXPECT_TRUE(figures.layout_changed);
  EXPECT_FALSE(restarted.RecordNoItemsWhileOthersFound(1, "词"));  // told before the restart
  restarted.Record(1, Outcome(HarvestOutcome::kItems, "", 4), start_);
  figures = restarted.Figures(start_)[0];
  EXPECT_EQ(figures.no_items_in_a_row, 0);
  EXPECT_FALSE(figures.layout_changed);
}

}  // namespace
}  // namespace vantiquery
