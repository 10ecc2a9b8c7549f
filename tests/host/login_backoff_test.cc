#include "host/admin/login_backoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vantiquery {
namespace {

using std::chrono::seconds;
using Clock = LoginBackoff::Clock;

// The hold on `client` at `at`, in seconds, as "client 30" or "site 10"; "" when none.
std::string Hold(const LoginBackoff& backoff, const std::string& client, Clock::time_point at) {
  const std::optional<LoginHold> hold = backoff.HoldOn(client, at);
  if (!hold) return "";
  return (hold->whole_site ? "site " : "client ") + std::to_string(hold->left.count());
}

class LoginBackoffTest : public ::testing::Test {
 protected:
  const Clock::time_point start_ = Clock::time_point(seconds(1'000'000));
};

// Five failures are free; the fifth holds the client back for 30 s, and each failure
// after a hold doubles it, up to an hour.
TEST_F(LoginBackoffTest, HoldsAClientBackLongerAfterEachFailure) {
  LoginBackoff backoff;
  Clock::time_point now = start_;
  for (int failure = 1; failure <= 4; ++failure) {
    SCOPED_TRACE(failure);
    EXPECT_TRUE(backoff.CountFailure("198.51.100.7", now).empty());
    EXPECT_EQ(Hold(backoff, "198.51.100.7", now), "");
  }
  const struct {
    int failures;
    int seconds;
  } holds[] = {{5, 30},   {6, 60},    {7, 120},   {8, 240},  {9, 480},
               {10, 960}, {11, 1920}, {12, 3600}, {13, 3600}};
  for (const auto& expected : holds) {
    SCOPED_TRACE(expected.failures);
    const std::vector<LoginLockout> started = backoff.CountFailure("198.51.100.7", now);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_FALSE(started[0].whole_site);
    EXPECT_EQ(started[0].failures, expected.failures);
    EXPECT_EQ(started[0].length, seconds(expected.seconds));
    EXPECT_EQ(Hold(backoff, "198.51.100.7", now), "client " + std::to_string(expected.seconds));
    EXPECT_EQ(Hold(backoff, "198.51.100.7",
                   now + seconds(expected.seconds) - std::chrono::milliseconds(500)),
              "client 1");
    EXPECT_EQ(Hold(backoff, "203.0.113.1", now), "");  // another client is not held
    now += seconds(expected.seconds);
    EXPECT_EQ(Hold(backoff, "198.51.100.7", now), "");
  }
}

// A success starts the client's count again; so does a quiet hour. The site's count is
// not cleared by a success.
TEST_F(LoginBackoffTest, CountsStartAgainAfterASuccessOrAQuietSpell) {
  LoginBackoffRules rules;
  rules.site.free_failures = 1000;
  LoginBackoff backoff(rules);
  for (int i = 0; i < 4; ++i) backoff.CountFailure("198.51.100.7", start_);
  backoff.CountSuccess("198.51.100.7");
  EXPECT_EQ(backoff.clients(), 0u);
  for (int i = 0; i < 4; ++i) backoff.CountFailure("198.51.100.7", start_);
  EXPECT_EQ(backoff.CountFailure("198.51.100.7", start_ + seconds(3599)).size(), 1u);

  backoff.CountSuccess("198.51.100.7");
  for (int i = 0; i < 4; ++i) backoff.CountFailure("198.51.100.7", start_);
  EXPECT_TRUE(backoff.CountFailure("198.51.100.7", start_ + seconds(3600)).empty());
  EXPECT_EQ(Hold(backoff, "198.51.100.7", start_ + seconds(3600)), "");
}

// Failures spread over many addresses hold the whole site back, every client with it,
// the right password included (the caller asks before any check).
TEST_F(LoginBackoffTest, HoldsTheWholeSiteBackAfterFailuresFromManyClients) {
  LoginBackoff backoff;
  for (int i = 1; i <= 19; ++i) {
    EXPECT_TRUE(backoff.CountFailure("203.0.113." + std::to_string(i), start_).empty());
  }
  const std::vector<LoginLockout> started = backoff.CountFailure("203.0.113.20", start_);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_TRUE(started[0].whole_site);
  EXPECT_EQ(started[0].failures, 20);
  EXPECT_EQ(started[0].length, seconds(10));
  EXPECT_EQ(Hold(backoff, "192.0.2.99", start_), "site 10");
  EXPECT_EQ(Hold(backoff, "192.0.2.99", start_ + seconds(10)), "");
  backoff.CountSuccess("192.0.2.99");
  EXPECT_EQ(backoff.CountFailure("203.0.113.21", start_ + seconds(10))[0].length, seconds(20));
}

// A failure can start both holds; a client is told the longer one.
TEST_F(LoginBackoffTest, TellsTheLongerOfTwoHolds) {
  LoginBackoffRules rules;
  rules.site = BackoffRule{5, seconds(10), seconds(600)};
  LoginBackoff backoff(rules);
  for (int i = 0; i < 4; ++i) backoff.CountFailure("198.51.100.7", start_);
  const std::vector<LoginLockout> started = backoff.CountFailure("198.51.100.7", start_);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].length, seconds(30));
  EXPECT_TRUE(started[1].whole_site);
  EXPECT_EQ(started[1].length, seconds(10));
  EXPECT_EQ(Hold(backoff, "198.51.100.7", start_), "client 30");
  EXPECT_EQ(Hold(backoff, "192.0.2.99", start_), "site 10");
}

// A client that fails as soon as its longest hold ends is held as long again.
TEST_F(LoginBackoffTest, StaysAtTheLongestHoldWhileFailuresGoOn) {
  LoginBackoffRules rules;
  rules.client = BackoffRule{2, seconds(30), seconds(60)};
  rules.site.free_failures = 1000;
  LoginBackoff backoff(rules);
  backoff.CountFailure("198.51.100.7", start_);
  Clock::time_point now = start_;
  for (const int expected : {30, 60, 60, 60}) {
    const std::vector<LoginLockout> started = backoff.CountFailure("198.51.100.7", now);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].length, seconds(expected));
    now += started[0].length;
  }
  // Quiet for the longest wait after the hold: free again.
  EXPECT_TRUE(backoff.CountFailure("198.51.100.7", now + seconds(60)).empty());
}

// The table of clients keeps a bounded number; the one whose last failure is oldest
// leaves first.
TEST_F(LoginBackoffTest, KeepsABoundedNumberOfClients) {
  LoginBackoffRules rules;
  rules.max_clients = 3;
  rules.site.free_failures = 1000;
  LoginBackoff backoff(rules);
  for (int i = 0; i < 5; ++i) backoff.CountFailure("198.51.100.1", start_);
  backoff.CountFailure("198.51.100.2", start_ + seconds(1));
  backoff.CountFailure("198.51.100.3", start_ + seconds(2));
  backoff.CountFailure("198.51.100.1", start_ + seconds(3));  // now the latest
  for (int i = 4; i < 100; ++i) {
    backoff.CountFailure("198.51.100." + std::to_string(i), start_ + seconds(3));
  }
  EXPECT_EQ(backoff.clients(), 3u);
  EXPECT_EQ(Hold(backoff, "198.51.100.1", start_ + seconds(3)), "");  // left the table
  // The newest clients kept their counts: one failure each so far.
  for (int i = 0; i < 3; ++i) backoff.CountFailure("198.51.100.97", start_ + seconds(3));
  EXPECT_EQ(backoff.CountFailure("198.51.100.97", start_ + seconds(3)).size(), 1u);
}

}  // namespace
}  // namespace vantiquery
