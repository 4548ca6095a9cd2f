#include "app/loop/loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace fernwick::app::loop {
namespace {

using namespace std::chrono_literals;

TEST(Loop, PostsRunInOrderAndTimersByDueTime) {
  base::FakeClock clock;
  Loop loop(clock);
  std::string seen;
  loop.PostAfter(2s, [&] { seen += "c"; });
  loop.PostAfter(1s, [&] { seen += "b"; });
  loop.PostAfter(1s, [&] { seen += "B"; });  // same time: in the order made
  loop.Post([&] { seen += "a"; });
  loop.Post([&] { seen += "A"; });
  EXPECT_EQ(loop.RunDue(), 2u);
  EXPECT_EQ(seen, "aA");
  loop.Advance(clock, 999ms);
  EXPECT_EQ(seen, "aA");
  loop.Advance(clock, 1ms);
  EXPECT_EQ(seen, "aAbB");
  loop.Advance(clock, 5s);
  EXPECT_EQ(seen, "aAbBc");
  EXPECT_EQ(loop.Pending(), 0u);
}

TEST(Loop, AdvanceRunsChainedTimersAtTheirOwnTimes) {
  base::FakeClock clock;
  Loop loop(clock);
  const Time start = loop.Now();
  std::vector<Duration> at;
  std::function<void()> tick = [&] {
    at.push_back(loop.Now() - start);
    if (at.size() < 3) loop.PostAfter(500ms, tick);
  };
  loop.PostAfter(500ms, tick);
  loop.Advance(clock, 10s);
  EXPECT_EQ(at, (std::vector<Duration>{500ms, 1000ms, 1500ms}));
  EXPECT_EQ(loop.Now() - start, 10s);
}

TEST(Loop, CancelledTimersNeverRunAndZeroDelaysRunNext) {
  base::FakeClock clock;
  Loop loop(clock);
  int ran = 0;
  TimerID t = loop.PostAfter(1s, [&] { ran += 10; });
  loop.PostAfter(-1s, [&] { ran += 1; });
  loop.Cancel(t);
  loop.Cancel(t);     // twice: nothing
  loop.Cancel(9999);  // unknown: nothing
  EXPECT_EQ(loop.RunDue(), 1u);
  loop.Advance(clock, 5s);
  EXPECT_EQ(ran, 1);
  // A task that posts again does not run twice in one round.
  std::function<void()> again = [&] {
    ++ran;
    loop.PostAfter(0s, again);
  };
  loop.Post(again);
  EXPECT_EQ(loop.RunDue(), 1u);
  EXPECT_EQ(loop.RunDue(), 1u);
  EXPECT_EQ(ran, 3);
}

TEST(Loop, PostsFromOtherThreadsWakeTheDriver) {
  base::FakeClock clock;
  Loop loop(clock);
  int got = 0;
  std::thread worker([&] { loop.Post([&] { got = 7; }); });
  EXPECT_TRUE(loop.RunUntil([&] { return got == 7; }, 20s));
  worker.join();
  // Nothing to come: the bound ends the wait, and a FakeClock's timer never
  // falls due by waiting.
  loop.PostAfter(1s, [&] { got = 8; });
  EXPECT_FALSE(loop.RunUntil([&] { return got == 8; }, 30ms));
  EXPECT_EQ(got, 7);
}

// The wake hook hears each post and timer as it is made, on the posting
// thread, with the work already waiting: a driver woken by it that runs
// RunDue finds the task, and NextDue gives the new timer.
TEST(Loop, TheWakeHookHearsEveryPostAfterItWaits) {
  base::FakeClock clock;
  Loop loop(clock);
  std::vector<std::pair<size_t, std::thread::id>> wakes;
  loop.SetWake([&] { wakes.emplace_back(loop.Pending(), std::this_thread::get_id()); });
  std::thread::id worker_id;
  std::thread worker([&] {
    worker_id = std::this_thread::get_id();
    loop.Post([] {});
  });
  worker.join();
  loop.PostAfter(2s, [] {});
  ASSERT_EQ(wakes.size(), 2u);
  EXPECT_EQ(wakes[0], std::pair(size_t{1}, worker_id));
  EXPECT_EQ(wakes[1], std::pair(size_t{2}, std::this_thread::get_id()));
  EXPECT_EQ(loop.RunDue(), 1u);
  EXPECT_EQ(loop.NextDue(), loop.Now() + 2s);
  loop.Cancel(loop.PostAfter(1s, [] {}));
  EXPECT_EQ(wakes.size(), 3u);
}

TEST(Loop, RealClockTimersFireByWaiting) {
  Loop loop(base::SystemClock());
  bool fired = false;
  loop.PostAfter(5ms, [&] { fired = true; });
  EXPECT_TRUE(loop.RunUntil([&] { return fired; }, 20s));
}

TEST(Loop, SecondsConvertsWholeNanoseconds) {
  EXPECT_EQ(Seconds(0.5), 500ms);
  EXPECT_EQ(Seconds(8), 8s);
  EXPECT_EQ(Seconds(-1), Duration::zero());
  EXPECT_EQ(Seconds(1e-9), 1ns);
  EXPECT_EQ(Seconds(1e300), Duration::max());
}

}  // namespace
}  // namespace fernwick::app::loop
