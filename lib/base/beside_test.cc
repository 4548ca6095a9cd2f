#include "lib/base/beside.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace base {
namespace {

// The work runs on its own thread while the caller goes on (each waits for
// the other to have started), and is done once Wait returns.
TEST(Beside, RunsAtTheSameTimeAndIsDoneAfterWait) {
  std::promise<void> work_started, caller_going;
  std::thread::id work_thread;
  bool done = false;
  Beside beside([&] {
    work_thread = std::this_thread::get_id();
    work_started.set_value();
    caller_going.get_future().wait();
    done = true;
  });
  caller_going.set_value();
  work_started.get_future().wait();
  beside.Wait();
  EXPECT_TRUE(done);
  EXPECT_NE(work_thread, std::this_thread::get_id());
  beside.Wait();  // again: nothing
}

// The destructor waits for the work.
TEST(Beside, DestructorWaits) {
  int value = 0;
  { Beside beside([&] { value = 7; }); }
  EXPECT_EQ(value, 7);
}


// More tasks than kept threads, each waiting until all have started: a
// task queued behind another would never start (the wait is bounded).
TEST(Beside, EveryTaskRunsAtOnceAndIsWaitedFor) {
  for (int round = 0; round < 3; ++round) {
    const int n = static_cast<int>(kKeptBesideThreads) + 2;
    std::mutex mu;
    std::condition_variable cv;
    int started = 0;
    std::atomic<int> all_met{0};
    std::vector<int> results(n, 0);
    {
      std::vector<std::unique_ptr<Beside>> tasks;
      for (int i = 0; i < n; ++i) {
        tasks.push_back(std::make_unique<Beside>([&, i] {
          std::unique_lock<std::mutex> l(mu);
          ++started;
          cv.notify_all();
          if (cv.wait_for(l, std::chrono::seconds(60), [&] { return started == n; })) ++all_met;
          results[i] = i + 1;
        }));
      }
      tasks[0]->Wait();
      EXPECT_EQ(results[0], 1);
    }  // the rest are waited for here
    EXPECT_EQ(all_met.load(), n) << round;
    for (int i = 0; i < n; ++i) EXPECT_EQ(results[i], i + 1) << round;
  }
}

// A task run on its caller's thread (where no thread can be started) runs
// before the task is made and knows it; one on a thread of its own does not.
TEST(Beside, ATaskOnItsCallersThreadKnowsIt) {
  for (const bool on_caller : {true, false}) {
    SCOPED_TRACE(on_caller);
    RunBesideOnCallerForTest(on_caller);
    std::atomic<bool> ran{false}, knew{!on_caller};
    std::thread::id where;
    Beside task([&] {
      where = std::this_thread::get_id();
      knew = Beside::OnCaller();
      ran = true;
    });
    if (on_caller) {
      EXPECT_TRUE(ran.load());
    }
    // (Waited for before its kept thread ran it, it would run here.)
    while (!ran.load()) std::this_thread::yield();
    task.Wait();
    RunBesideOnCallerForTest(false);
    EXPECT_EQ(knew.load(), on_caller);
    EXPECT_EQ(where == std::this_thread::get_id(), on_caller);
    EXPECT_FALSE(Beside::OnCaller());
  }
}

// Where no thread can be started and no kept thread is idle, a task runs
// on its caller's thread, and does run. (Tasks made until then that a kept
// thread took hold it until the end, so that none is idle.)
TEST(Beside, WhereNoThreadCanBeStartedTheTaskRunsOnItsCaller) {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  std::atomic<bool> ran_here{false};
  FailBesideThreadStartsForTest(true);
  std::vector<std::unique_ptr<Beside>> tasks;
  for (size_t i = 0; i <= kKeptBesideThreads && !ran_here.load(); ++i) {
    tasks.push_back(std::make_unique<Beside>([&] {
      if (Beside::OnCaller()) {
        ran_here = true;
        return;
      }
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [&] { return released; });
    }));
  }
  FailBesideThreadStartsForTest(false);
  {
    std::lock_guard<std::mutex> l(mu);
    released = true;
    cv.notify_all();
  }
  tasks.clear();
  EXPECT_TRUE(ran_here.load());
}

// The threads of this process, as the kernel lists them.
int ThreadCount() {
  DIR* d = ::opendir("/proc/self/task");
  if (d == nullptr) return -1;
  int n = 0;
  while (struct dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

// Runs kKeptBesideThreads tasks that each wait until all have started (so each
// holds a thread at once); gives the most threads the process had while
// they all ran.
int RunAllAtOnce() {
  std::mutex mu;
  std::condition_variable cv;
  size_t started = 0;
  int most = 0;
  {
    std::vector<std::unique_ptr<Beside>> tasks;
    for (size_t i = 0; i < kKeptBesideThreads; ++i)
      tasks.push_back(std::make_unique<Beside>([&] {
        std::unique_lock<std::mutex> l(mu);
        ++started;
        cv.notify_all();
        if (cv.wait_for(l, std::chrono::seconds(60), [&] { return started == kKeptBesideThreads; }))
          most = std::max(most, ThreadCount());
      }));
  }
  return most;
}

// Started ahead, the kept threads are there before any task: the first
// tasks, as many as there are kept threads, start none; starting again
// starts none either.
// (Kept threads an earlier test of the same process started are counted in
// before.)
TEST(Beside, StartedAheadTheFirstTasksStartNoThread) {
  const int before = ThreadCount();
  ASSERT_GT(before, 0);
  EXPECT_EQ(StartBesideThreads(kKeptBesideThreads), kKeptBesideThreads);
  const int started = ThreadCount();
  EXPECT_GE(started, 1 + static_cast<int>(kKeptBesideThreads));
  EXPECT_LE(started, before + static_cast<int>(kKeptBesideThreads));
  EXPECT_EQ(StartBesideThreads(kKeptBesideThreads), kKeptBesideThreads);
  EXPECT_EQ(ThreadCount(), started);
  EXPECT_EQ(RunAllAtOnce(), started);
  EXPECT_EQ(ThreadCount(), started);
}

// A task whose kept thread has not woken for it runs on the thread that
// waits for it, and knows it; the kept thread is free again: as many tasks
// at once as there are kept threads then start no thread.
TEST(Beside, ATaskNotTakenByItsKeptThreadRunsOnItsWaiter) {
  ASSERT_EQ(StartBesideThreads(kKeptBesideThreads), kKeptBesideThreads);
  HoldBesideThreadsForTest(true);
  std::thread::id where;
  bool knew = false;
  {
    Beside task([&] {
      where = std::this_thread::get_id();
      knew = Beside::OnCaller();
    });
    task.Wait();
  }
  HoldBesideThreadsForTest(false);
  EXPECT_EQ(where, std::this_thread::get_id());
  EXPECT_TRUE(knew);
  EXPECT_FALSE(Beside::OnCaller());
  const int before = ThreadCount();
  EXPECT_EQ(RunAllAtOnce(), before);
}

TEST(Beside, AThrowingTaskEndsOnlyItself) {
  bool after = false;
  {
    Beside bad([] { throw std::runtime_error("boom"); });
    bad.Wait();
    Beside good([&] { after = true; });
  }
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace base
