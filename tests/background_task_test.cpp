// A task started beside the caller has run whole once wait() returns, an
// exception it throws reaches the caller at wait(), and the task object does
// not go before the task it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/background_task.h"

namespace {

TEST(BackgroundTask, EachTaskHasRunWholeWhenWaitReturns) {
  platform::BackgroundTask task;
  std::vector<int> values(1000, 0);
  for (int round = 1; round <= 200; ++round) {
    task.start([&values, round] {
      for (int& value : values) value += round;
    });
    task.wait();
    ASSERT_EQ(values.front(), round * (round + 1) / 2);
    ASSERT_EQ(values.back(), round * (round + 1) / 2);
  }
}

TEST(BackgroundTask, AnExceptionOfTheTaskReachesWait) {
  platform::BackgroundTask task;
  task.start([] { throw std::runtime_error("no room"); });
  EXPECT_THROW(task.wait(), std::runtime_error);
  bool ran = false;
  task.start([&ran] { ran = true; });
  EXPECT_NO_THROW(task.wait());
  EXPECT_TRUE(ran);
}

TEST(BackgroundTask, GoingAwayWaitsForTheRunningTask) {
  std::atomic<bool> done{false};
  {
    platform::BackgroundTask task;
    task.start([&done] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      done = true;
    });
  }
  EXPECT_TRUE(done);
}

}  // namespace
