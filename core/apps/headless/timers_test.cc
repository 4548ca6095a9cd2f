#include "core/apps/headless/timers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace fernwick::svcrun {
namespace {

TEST(TimersTest, ATimerDueBeforeTheOneWaitedForRunsWhenItIsDue) {
  // The thread sleeps until the timer of an hour; those set after it, due at
  // once, from outside and from a timer's own function, still run.
  Timers timers;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> ran;
  auto note = [&](std::string what) {
    std::lock_guard lk(mu);
    ran.push_back(std::move(what));
    cv.notify_all();
  };
  const uint64_t later = timers.After(std::chrono::hours(1), [&] { note("later"); });
  ASSERT_NE(later, 0u);
  timers.After(std::chrono::milliseconds(0), [&] {
    note("first");
    timers.After(std::chrono::milliseconds(0), [&] { note("from the first"); });
  });
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return ran.size() >= 2; }));
  }
  timers.Cancel(later);
  timers.After(std::chrono::milliseconds(0), [&] { note("after the cancel"); });
  std::unique_lock lk(mu);
  ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return ran.size() >= 3; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "from the first", "after the cancel"}));
}

}  // namespace
}  // namespace fernwick::svcrun
