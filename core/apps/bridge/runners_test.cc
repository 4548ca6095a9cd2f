// Runners: the bound, the reuse of a finished runner (awake or asleep), the
// number kept, and Close running what was handed over before joining.
#include "core/apps/bridge/runners.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

namespace fernwick::appbridge {
namespace {

// Waits until pred holds (runners report themselves free just after fn).
template <typename P>
void Until(P pred) {
  while (!pred()) std::this_thread::yield();
}

TEST(Runners, BoundedAndClosedAfterTheWorkHandedOver) {
  Runners set(2, 2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> ran = 0;
  EXPECT_TRUE(set.Go([&] { gate.wait(); ++ran; }));
  EXPECT_TRUE(set.Go([&] { gate.wait(); ++ran; }));
  EXPECT_FALSE(set.Go([&] { ++ran; }));
  release.set_value();
  Until([&] { return set.Waiting() == 2; });
  // Both waiting runners take work; Close lets it finish before joining.
  std::promise<void> release2;
  std::shared_future<void> gate2 = release2.get_future().share();
  EXPECT_TRUE(set.Go([&] { gate2.wait(); ++ran; }));
  EXPECT_TRUE(set.Go([&] { gate2.wait(); ++ran; }));
  EXPECT_FALSE(set.Go([&] { ++ran; }));
  std::thread closer([&] { set.Close(); });
  release2.set_value();
  closer.join();
  EXPECT_EQ(ran.load(), 4);
  EXPECT_EQ(set.Busy(), 0u);
  EXPECT_FALSE(set.Go([&] { ++ran; }));
}

TEST(Runners, OneAfterAnotherRunOnTheSameThread) {
  Runners set(4, 4);
  std::set<std::thread::id> ids;
  for (int i = 0; i < 50; ++i) {
    std::promise<std::thread::id> done;
    auto f = done.get_future();
    ASSERT_TRUE(set.Go([&] { done.set_value(std::this_thread::get_id()); }));
    ids.insert(f.get());
    Until([&] { return set.Busy() == 0; });
  }
  EXPECT_EQ(ids.size(), 1u);
  set.Close();
}

TEST(Runners, WaitingRunnersTakeWorkWhetherStillAwakeOrAsleep) {
  Runners set(4, 4);
  std::atomic<int> ran = 0;
  // Hands n pieces of work over at once; true when all ran within 5 s.
  auto hand = [&](int n) {
    std::vector<std::promise<void>> done(n);
    std::vector<std::future<void>> futures;
    for (auto& d : done) futures.push_back(d.get_future());
    for (int i = 0; i < n; ++i) {
      if (!set.Go([&, i] {
            ++ran;
            done[i].set_value();
          }))
        return false;
    }
    for (auto& f : futures) {
      if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return false;
    }
    Until([&] { return set.Busy() == 0; });
    return true;
  };
  ASSERT_TRUE(hand(2));
  EXPECT_TRUE(hand(2)) << "two runners just finished, awake";
  std::this_thread::sleep_for(kStayAwake * 50);
  EXPECT_TRUE(hand(2)) << "both asleep";
  EXPECT_TRUE(hand(1));
  EXPECT_TRUE(hand(3)) << "one or two awake, the rest asleep or new";
  set.Close();
  EXPECT_EQ(ran.load(), 10);
}

TEST(Runners, NoMoreThanKeepWaitAndTheRestEnd) {
  Runners set(8, 2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> ran = 0;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(set.Go([&] { gate.wait(); ++ran; }));
  release.set_value();
  Until([&] { return set.Busy() == 0; });
  EXPECT_EQ(set.Waiting(), 2u);
  // The ended runners are joined by the next Go; the set still takes a full
  // load after them.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(set.Go([&] { ++ran; }));
  set.Close();
  EXPECT_EQ(ran.load(), 16);
}

}  // namespace
}  // namespace fernwick::appbridge
