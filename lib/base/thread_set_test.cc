// ThreadSet: the bound, joining of finished threads, and Close waiting.
#include "lib/base/thread_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>

#include "lib/base/address_space_testing.h"

namespace base {
namespace {

TEST(ThreadSet, BoundedAndJoinedOnClose) {
  ThreadSet set(2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> ran = 0;
  EXPECT_TRUE(set.Go([&] { gate.wait(); ++ran; }));
  EXPECT_TRUE(set.Go([&] { gate.wait(); ++ran; }));
  EXPECT_FALSE(set.Go([&] { ++ran; }));
  release.set_value();
  set.Close();
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(set.Running(), 0u);
  EXPECT_FALSE(set.Go([&] { ++ran; }));
}

TEST(ThreadSet, FinishedThreadsFreeTheirPlace) {
  ThreadSet set(1);
  for (int i = 0; i < 50; ++i) {
    std::promise<void> done;
    auto f = done.get_future();
    // A finished thread may still be reporting itself; Go then refuses, so
    // wait for the place to come free.
    while (!set.Go([&] { done.set_value(); })) std::this_thread::yield();
    f.wait();
  }
  set.Close();
}

TEST(ThreadSetDeathTest, AThreadThatCannotStartIsRefusedAndHoldsNoPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ThreadSet set(1);
        // No room for a thread's stack: its start fails as in a system out
        // of memory or threads.
        rlim_t before = 0;
        if (!BoundAddressSpace(2 << 20, &before)) std::_Exit(3);
        std::atomic<bool> ran = false;
        const bool started = set.Go([&] { ran = true; });
        if (!SetAddressSpaceLimit(before)) std::_Exit(3);
        if (started || set.Running() != 0) std::_Exit(4);
        // Its place is free for the next one.
        if (!set.Go([&] { ran = true; })) std::_Exit(5);
        set.Close();
        std::_Exit(ran ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace base
