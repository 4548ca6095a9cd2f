#include "core/pages/site/clock_source.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace fernwick::server {
namespace {

using namespace std::chrono_literals;

// Counts runs and lets a test wait for the n-th one.
struct Runs {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
  void Add() {
    std::lock_guard lock(mu);
    ++count;
    cv.notify_all();
  }
  bool WaitFor(int n, std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return count >= n; });
  }
};

TEST(RealClock, TimersRunOnceAndFollowResetAndStop) {
  const ClockSource& clock = RealClock();
  auto runs = std::make_shared<Runs>();
  auto t = clock.AfterFunc(1ms, [runs] { runs->Add(); });
  ASSERT_TRUE(runs->WaitFor(1));
  EXPECT_FALSE(t->Stop());           // nothing pending after the run
  EXPECT_FALSE(t->Reset(1ms));       // armed again after it ran
  ASSERT_TRUE(runs->WaitFor(2));

  auto never = std::make_shared<Runs>();
  auto late = clock.AfterFunc(1h, [never] { never->Add(); });
  EXPECT_TRUE(late->Reset(2h));
  EXPECT_TRUE(late->Stop());
  EXPECT_FALSE(late->Stop());

  base::Context signal = clock.After(1ms);
  signal.Wait();
  EXPECT_TRUE(signal.Done());
  EXPECT_GT(clock.Now().time_since_epoch().count(), 0);
}

// A clock's timers run on threads it owns: a clock that may run one timer
// gives a second one that never runs, and ends a pending one when it goes,
// waiting for its thread (none runs the function afterwards).
TEST(RealClock, TimersEndWithTheirClockAndPastItsBoundNeverRun) {
  auto runs = std::make_shared<Runs>();
  auto refused = std::make_shared<Runs>();
  std::shared_ptr<ClockTimer> pending, beyond;
  {
    auto clock = NewSystemClockForTest(1);
    pending = clock->AfterFunc(1h, [runs] { runs->Add(); });
    beyond = clock->AfterFunc(1ms, [refused] { refused->Add(); });
    EXPECT_TRUE(pending->Reset(1h));
  }  // ends the hour-long timer at once
  EXPECT_FALSE(pending->Reset(1ms));
  EXPECT_FALSE(beyond->Reset(1ms));
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(runs->WaitFor(1, 0ms));
  EXPECT_FALSE(refused->WaitFor(1, 0ms));

  // Once a timer is gone and its thread ended, its place serves the next.
  auto clock = NewSystemClockForTest(1);
  {
    auto first = clock->AfterFunc(1ms, [runs] { runs->Add(); });
    ASSERT_TRUE(runs->WaitFor(1));
  }
  // (The first one's thread may still be on its way out.)
  for (int tries = 0; tries < 300; ++tries) {
    auto next = clock->AfterFunc(1ms, [runs] { runs->Add(); });
    if (runs->WaitFor(2, 100ms)) break;
  }
  EXPECT_TRUE(runs->WaitFor(2, 0ms));
}

}  // namespace
}  // namespace fernwick::server
