// ThreadSet: the bound, joining of finished threads, and Close waiting.
#include "lib/base/thread_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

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

}  // namespace
}  // namespace base
