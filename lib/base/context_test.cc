#include "lib/base/context.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "lib/base/chan.h"
#include "lib/base/clock.h"
#include "lib/base/wait_group.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelEndsChildrenNotParent) {
  Context root = WithCancel(Background());
  Context child = WithCancel(root);
  Context grandchild = WithTimeout(child, 1h);
  Context sibling = WithCancel(root);
  EXPECT_TRUE(root.Err());

  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_TRUE(grandchild.Err().error().Is(kCanceled));
  EXPECT_FALSE(root.Done());
  EXPECT_FALSE(sibling.Done());

  root.Cancel();
  EXPECT_TRUE(sibling.Done());
  EXPECT_EQ(sibling.Err().error().message(), "context canceled");
}

TEST(Context, BackgroundCannotBeCancelled) {
  Context bg = Background();
  bg.Cancel();
  EXPECT_FALSE(bg.Done());
  EXPECT_FALSE(Context().Done());
  EXPECT_EQ(bg.DoneFd(), -1);
  EXPECT_FALSE(bg.Deadline());
}

TEST(Context, TimeoutFiresCallbacksAndFdWithoutPolling) {
  Context ctx = WithTimeout(Background(), 20ms);
  std::atomic<bool> fired{false};
  ctx.OnDone([&] { fired = true; });
  int fd = ctx.DoneFd();
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1);  // woken by the deadline, nobody calls Done()
  EXPECT_TRUE(fired);
  EXPECT_TRUE(ctx.Err().error().Is(kTimeout));
  EXPECT_EQ(ctx.Err().error().message(), "context deadline exceeded");
}

// The thread that ends contexts at their deadline is stopped and joined as
// the process ends, a deadline an hour away or not.
TEST(ContextDeathTest, AProcessWithADeadlinePendingEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Context soon = WithTimeout(Background(), 1ms);
        soon.Wait();
        Context later = WithTimeout(Background(), 1h);
        std::exit(later.Done() ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Context, ChildInheritsEarlierDeadlineAndTimeoutReason) {
  Context parent = WithTimeout(Background(), 20ms);
  Context child = WithTimeout(parent, 1h);
  ASSERT_TRUE(child.Deadline());
  EXPECT_EQ(*child.Deadline(), *parent.Deadline());
  EXPECT_TRUE(child.WaitFor(10s));
  EXPECT_TRUE(child.Err().error().Is(kTimeout));
}

TEST(Context, WaitForReportsNotDoneAndCallbacksCanBeRemoved) {
  Context ctx = WithCancel(Background());
  EXPECT_FALSE(ctx.WaitFor(1ms));
  int calls = 0;
  uint64_t id = ctx.OnDone([&] { ++calls; });
  EXPECT_TRUE(ctx.RemoveOnDone(id));
  ctx.OnDone([&] { calls += 10; });
  ctx.Cancel();
  ctx.Cancel();
  EXPECT_EQ(calls, 10);
  // Registering after the end runs at once.
  ctx.OnDone([&] { calls += 100; });
  EXPECT_EQ(calls, 110);
  // A context created under an ended parent is ended.
  EXPECT_TRUE(WithCancel(ctx).Done());
}

TEST(Context, RemovingACallbackThatHoldsTheLastChildIsSafe) {
  Context parent = WithCancel(Background());
  uint64_t id;
  {
    Context child = WithCancel(parent);
    id = parent.OnDone([child] { child.Cancel(); });
  }
  // Drops the last reference to the child, which unlinks itself from parent.
  EXPECT_TRUE(parent.RemoveOnDone(id));
  parent.Cancel();
  EXPECT_TRUE(parent.Done());
}

TEST(Context, HugeDurationsSaturate) {
  const auto forever = Context::Duration::max();
  Context ctx = WithTimeout(Background(), forever);
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Deadline());  // an endless timeout is no deadline
  std::thread t([ctx] { ctx.Cancel(); });
  EXPECT_TRUE(ctx.WaitFor(forever));
  t.join();
  Chan<int> c(1);
  c.Send(5);
  EXPECT_EQ(c.RecvFor(forever), 5);
  WaitGroup wg;
  EXPECT_TRUE(wg.WaitFor(forever));
}

TEST(Context, CancelFromAnotherThreadWakesWait) {
  Context ctx = WithCancel(Background());
  std::thread t([ctx] { ctx.Cancel(); });
  ctx.Wait();
  t.join();
  EXPECT_TRUE(ctx.Done());
}

TEST(Chan, BufferedFifoCloseAndDrain) {
  Chan<int> c(2);
  EXPECT_TRUE(c.TrySend(1));
  EXPECT_TRUE(c.Send(2));
  EXPECT_FALSE(c.TrySend(3));  // full
  c.Close();
  EXPECT_FALSE(c.Send(4));
  EXPECT_EQ(c.Recv(), 1);
  EXPECT_EQ(c.Recv(), 2);
  EXPECT_EQ(c.Recv(), std::nullopt);
  EXPECT_EQ(c.RecvFor(1ms), std::nullopt);
}

TEST(Chan, SendBlocksUntilRoom) {
  Chan<int> c(1);
  ASSERT_TRUE(c.Send(1));
  std::atomic<bool> sent{false};
  std::thread t([&] {
    c.Send(2);
    sent = true;
  });
  EXPECT_EQ(c.Recv(), 1);
  EXPECT_EQ(c.Recv(), 2);
  t.join();
  EXPECT_TRUE(sent);
}

TEST(Chan, RendezvousHandsOverOnlyToAWaitingReceiver) {
  Chan<std::string> c(0);
  EXPECT_FALSE(c.TrySend("nobody waits"));
  EXPECT_EQ(c.Size(), 0u);
  std::optional<std::string> got;
  std::thread r([&] { got = c.Recv(); });
  ASSERT_TRUE(c.Send("hello"));  // returns only once taken
  r.join();
  EXPECT_EQ(got, "hello");
  // A send that nobody takes gives up with its context and leaves nothing behind.
  Context ctx = WithTimeout(Background(), 10ms);
  EXPECT_FALSE(c.Send("late", ctx));
  EXPECT_EQ(c.TryRecv(), std::nullopt);
}

TEST(Chan, CancelWakesBlockedRecvAndCloseWakesAll) {
  Chan<int> c(1);
  Context ctx = WithCancel(Background());
  std::optional<int> got = 7;
  std::thread r([&] { got = c.Recv(ctx); });
  std::this_thread::sleep_for(5ms);
  ctx.Cancel();
  r.join();
  EXPECT_EQ(got, std::nullopt);

  Chan<int> d(0);
  WaitGroup wg;
  std::atomic<int> empties{0};
  for (int i = 0; i < 3; ++i) {
    wg.Add();
    std::thread([&] {
      if (!d.Recv()) ++empties;
      wg.Done();
    }).detach();
  }
  d.Close();
  wg.Wait();
  EXPECT_EQ(empties, 3);
}

TEST(Chan, TimedRecvGivesUp) {
  Chan<int> c(1);
  Context ctx = WithTimeout(Background(), 5ms);
  EXPECT_EQ(c.Recv(ctx), std::nullopt);
  EXPECT_TRUE(ctx.Err().error().Is(kTimeout));
  EXPECT_EQ(c.RecvFor(5ms), std::nullopt);
}

TEST(WaitGroup, WaitsForEveryDone) {
  WaitGroup wg;
  EXPECT_TRUE(wg.WaitFor(0ms));
  std::atomic<int> n{0};
  std::vector<std::thread> ts;
  wg.Add(4);
  for (int i = 0; i < 4; ++i) ts.emplace_back([&] {
    ++n;
    wg.Done();
  });
  wg.Wait();
  EXPECT_EQ(n, 4);
  for (auto& t : ts) t.join();
  wg.Add(1);
  EXPECT_FALSE(wg.WaitFor(1ms));
  wg.Done();
  EXPECT_EQ(wg.Count(), 0);
}

TEST(FakeClock, MovesOnlyWhenTold) {
  FakeClock c;
  auto t0 = c.Now();
  auto m0 = c.Monotonic();
  EXPECT_EQ(c.Now(), t0);
  c.Advance(1500ms);
  EXPECT_EQ(c.Now() - t0, 1500ms);
  EXPECT_EQ(c.Monotonic() - m0, 1500ms);
  c.Set(t0 - 1h);
  EXPECT_EQ(c.Now(), t0 - 1h);
  EXPECT_EQ(c.Monotonic() - m0, 1500ms);
  auto before = std::chrono::system_clock::now();
  EXPECT_GE(SystemClock().Now(), before);
}

}  // namespace
}  // namespace base
