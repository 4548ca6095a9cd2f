#include "core/server/site/clock_source.h"

#include <condition_variable>
#include <mutex>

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
  bool WaitFor(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 30s, [&] { return count >= n; });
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

}  // namespace
}  // namespace fernwick::server
