#include "lib/base/spare_worker.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(SpareWorker, RunsTasksOneWaitingAtATime) {
  std::atomic<int> ran{0};
  {
    // Declared after the worker, the promises go first: a failed check
    // leaves no task waiting on them.
    SpareWorker w;
    std::promise<void> running;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    ASSERT_TRUE(w.TryPost([&] {
      running.set_value();
      gate.wait();
      ++ran;
    }));
    running.get_future().wait();
    // The first task runs: one more may wait behind it, a third is refused.
    EXPECT_TRUE(w.TryPost([&] { ++ran; }));
    EXPECT_FALSE(w.TryPost([&] { ran += 100; }));
    release.set_value();
    while (ran.load() < 2) std::this_thread::yield();
    // Free again (once the worker no longer holds its lock).
    std::promise<void> done;
    while (!w.TryPost([&] { done.set_value(); })) std::this_thread::yield();
    done.get_future().wait();
  }
  EXPECT_EQ(ran.load(), 2);
}

// The worker goes away only once its running task has ended, whether or
// not the task waiting behind it still ran.
TEST(SpareWorker, GoingAwayWaitsForTheRunningTask) {
  std::atomic<bool> first_ended{false};
  auto w = std::make_unique<SpareWorker>();
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  ASSERT_TRUE(w->TryPost([&] {
    started.set_value();
    gate.wait();
    first_ended = true;
  }));
  started.get_future().wait();
  ASSERT_TRUE(w->TryPost([] {}));
  std::thread closer([&] { w.reset(); });
  release.set_value();
  closer.join();
  EXPECT_TRUE(first_ended.load());
}

}  // namespace
}  // namespace base
