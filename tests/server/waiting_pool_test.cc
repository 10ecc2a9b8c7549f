#include "host/server/waiting_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "src/frame/mutex.h"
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
  // That job passes the gate too: it must have done so before the gate is destroyed.
  while (finished < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(finished, 4);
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

// A job that throws ends at the edge of its thread: the fault is reported, and the thread
// goes on with the next job.
TEST(WaitingPoolTest, AJobThatThrowsIsReportedAndTheThreadGoesOn) {
  Mutex mutex;
  std::vector<std::string> faults;
  std::atomic<bool> next_ran{false};
  {
    WaitingPool pool(1, 4, [&](const std::string& what) {
      MutexLock lock(mutex);
      faults.push_back(what);
    });
    ASSERT_TRUE(pool.TrySubmit([] { throw std::runtime_error("out of luck"); }));
    ASSERT_TRUE(pool.TrySubmit([] { throw 42; }));
    ASSERT_TRUE(pool.TrySubmit([&] { next_ran = true; }));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!next_ran && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  EXPECT_TRUE(next_ran);
  MutexLock lock(mutex);
  ASSERT_EQ(faults.size(), 2u);
  EXPECT_NE(faults[0].find("out of luck"), std::string::npos) << faults[0];
  EXPECT_NE(faults[1].find("unknown type"), std::string::npos) << faults[1];
}

}  // namespace
}  // namespace vantiquery
