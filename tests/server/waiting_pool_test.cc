#include "host/server/waiting_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/server/gate.h"

namespace vantiquery {
namespace {

TEST(WaitingPoolTest, QueuesUpToItsBoundBehindBusyThreads) {
  std::atomic<int> finished{0};
  WaitingPool pool(2, 1);
  Gate gate;  // destroyed first: opens for the pool's threads
  const auto job = [&] {
    gate.Pass();
    ++finished;
  };
  ASSERT_TRUE(pool.TrySubmit(job));
  ASSERT_TRUE(pool.TrySubmit(job));
  ASSERT_TRUE(gate.WaitUntilHeld(2));
  EXPECT_TRUE(pool.TrySubmit(job));   // waits in the queue
  EXPECT_FALSE(pool.TrySubmit(job));  // the queue is full
  EXPECT_EQ(gate.held(), 2);
  gate.Open();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (finished < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(finished, 3);
  EXPECT_TRUE(pool.TrySubmit(job));  // the queue has room again
}

TEST(WaitingPoolTest, StopDropsQueuedJobsAndWaitsForRunningOnes) {
  std::atomic<int> finished{0};
  auto queued_job_state = std::make_shared<int>(0);
  WaitingPool pool(1, 4);
  Gate gate;
  ASSERT_TRUE(pool.TrySubmit([&] {
    gate.Pass();
    ++finished;
  }));
  ASSERT_TRUE(gate.WaitUntilHeld(1));
  ASSERT_TRUE(pool.TrySubmit([&, queued_job_state] { ++finished; }));
  EXPECT_EQ(queued_job_state.use_count(), 2);

  std::thread stopper([&] { pool.Stop(); });
  // Stop releases the queued job before it waits for the running one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (queued_job_state.use_count() != 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(queued_job_state.use_count(), 1) << "Stop kept the queued job";
  gate.Open();
  stopper.join();
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(pool.TrySubmit([] {}));
}

}  // namespace
}  // namespace vantiquery
