#include "host/harvest/admission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/fakes/manual_env.h"

namespace vantiquery {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const SteadyTime kStart = SteadyTime(seconds(1000));

TEST(TokenBucketTest, ABurstThenTheRate) {
  TokenBucket bucket(2, 3, kStart);  // two a second, three at once
  EXPECT_TRUE(bucket.Full(kStart));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(bucket.TryTake(kStart)) << i;
  EXPECT_FALSE(bucket.TryTake(kStart));
  EXPECT_EQ(bucket.TimeUntilToken(kStart), milliseconds(500));
  EXPECT_FALSE(bucket.TryTake(kStart + milliseconds(400)));
  EXPECT_TRUE(bucket.TryTake(kStart + milliseconds(500)));
  EXPECT_FALSE(bucket.TryTake(kStart + milliseconds(500)));
  // A long quiet time fills it to the burst, no further.
  EXPECT_TRUE(bucket.Full(kStart + seconds(60)));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(bucket.TryTake(kStart + seconds(60))) << i;
  EXPECT_FALSE(bucket.TryTake(kStart + seconds(60)));
}

TEST(ClientLimiterTest, EachClientHasItsOwnBucket) {
  ClientLimiter limiter(60, 2);  // one a second, two at once
  EXPECT_FALSE(limiter.Refusal("10.0.0.1", kStart));
  EXPECT_FALSE(limiter.Refusal("10.0.0.1", kStart));
  const std::optional<seconds> refused = limiter.Refusal("10.0.0.1", kStart);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(*refused, seconds(1));
  EXPECT_FALSE(limiter.Refusal("10.0.0.2", kStart));  // another client is not held back
  EXPECT_FALSE(limiter.Refusal("10.0.0.1", kStart + seconds(1)));

  // Its memory is bounded: quiet clients are forgotten first, and never lose by it.
  ClientLimiter small(60, 1, 2);
  EXPECT_FALSE(small.Refusal("a", kStart));
  EXPECT_FALSE(small.Refusal("b", kStart));
  EXPECT_FALSE(small.Refusal("c", kStart + seconds(5)));
  EXPECT_FALSE(small.Refusal("d", kStart + seconds(5)));
  EXPECT_FALSE(small.Refusal("a", kStart + seconds(5)));
}

TEST(HarvestSlotsTest, ASlotThenTheQueueThenRefusal) {
  ManualEnv env;
  HarvestSlots slots(1, 1, env);
  const auto soon = [] { return std::chrono::steady_clock::now() + milliseconds(50); };
  EXPECT_EQ(slots.Acquire(soon()), HarvestSlots::Wait::kGranted);
  EXPECT_EQ(slots.Acquire(soon()), HarvestSlots::Wait::kTimedOut);  // waited its time

  std::atomic<bool> granted{false};
  std::thread waiter([&] {
    granted = slots.Acquire(std::chrono::steady_clock::now() + seconds(10)) ==
              HarvestSlots::Wait::kGranted;
  });
  // While one waits, the queue of one is full.
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  HarvestSlots::Wait third = HarvestSlots::Wait::kGranted;
  while (std::chrono::steady_clock::now() < deadline) {
    third = slots.Acquire(std::chrono::steady_clock::now());
    if (third != HarvestSlots::Wait::kTimedOut) break;
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(third, HarvestSlots::Wait::kQueueFull);
  slots.Release();
  waiter.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(slots.in_use(), 1);
}

TEST(EngineLimiterTest, PlacesAndRatePerEngineAndRoute) {
  ManualEnv env;
  EngineLimiter limiter({{1, 1000, 1}, {5, 1, 2}}, env);
  // A deadline already passed: what is not there at once is not waited for.
  const auto now = [&] { return env.SteadyNow(); };
  // Engine 1: one place.
  EXPECT_TRUE(limiter.Acquire(1, 0, now()));
  EXPECT_FALSE(limiter.Acquire(1, 0, now()));
  limiter.Release(1, 0);
  EXPECT_TRUE(limiter.Acquire(1, 0, now()));
  limiter.Release(1, 0);
  // Engine 2: places enough, one a second on each of its two routes.
  EXPECT_TRUE(limiter.Acquire(2, 0, now()));
  limiter.Release(2, 0);
  EXPECT_FALSE(limiter.Acquire(2, 0, now()));
  EXPECT_TRUE(limiter.Acquire(2, 1, now()));  // another source address: its own second
  limiter.Release(2, 1);
  env.Advance(milliseconds(900));
  EXPECT_FALSE(limiter.Acquire(2, 0, now()));
  env.Advance(milliseconds(100));
  EXPECT_TRUE(limiter.Acquire(2, 0, now()));
  limiter.Release(2, 0);
  EXPECT_FALSE(limiter.Acquire(3, 0, now()));  // no such engine
  EXPECT_FALSE(limiter.Acquire(1, 1, now()));  // no such route
}

}  // namespace
}  // namespace vantiquery
