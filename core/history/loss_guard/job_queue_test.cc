#include "core/history/loss_guard/job_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fernwick::dataguard {
namespace {

TEST(Queue, BurstKeepsOrderPerKeyOnBoundedThreads) {
  constexpr int kKeys = 50, kJobs = 20;
  constexpr size_t kLimit = 4;
  std::mutex mu;
  std::map<std::string, std::vector<int>> seen;
  std::set<std::thread::id> threads;
  std::map<std::string, int> inside;  // jobs of a key running now
  bool overlap = false;
  {
    Queue q(kLimit);
    for (int j = 0; j < kJobs; ++j)
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "page-" + std::to_string(k);
        q.Do(key, [&, key, j] {
          {
            std::lock_guard lock(mu);
            if (++inside[key] > 1) overlap = true;
            threads.insert(std::this_thread::get_id());
          }
          std::this_thread::yield();
          std::lock_guard lock(mu);
          seen[key].push_back(j);
          --inside[key];
        });
      }
    q.Settle();
    EXPECT_LE(q.Workers(), kLimit);
  }
  EXPECT_FALSE(overlap);
  EXPECT_LE(threads.size(), kLimit);
  ASSERT_EQ(seen.size(), size_t{kKeys});
  std::vector<int> want(kJobs);
  for (int j = 0; j < kJobs; ++j) want[j] = j;
  for (const auto& [key, order] : seen) EXPECT_EQ(order, want) << key;
}

TEST(Queue, DifferentKeysRunSideBySide) {
  Queue q(2);
  std::promise<void> a_started, b_started;
  auto a = a_started.get_future().share(), b = b_started.get_future().share();
  std::atomic<bool> both{true};
  // Each job waits for the other to start: only parallel runs finish in time.
  q.Do("a", [&] {
    a_started.set_value();
    if (b.wait_for(std::chrono::seconds(10)) != std::future_status::ready) both = false;
  });
  q.Do("b", [&] {
    b_started.set_value();
    if (a.wait_for(std::chrono::seconds(10)) != std::future_status::ready) both = false;
  });
  q.Settle();
  EXPECT_TRUE(both);
}

TEST(Queue, FailingJobIsLoggedAndLaterJobsRun) {
  Queue q(1);
  std::vector<std::string> ran;
  ::testing::internal::CaptureStderr();
  q.Do("k", [&] { ran.push_back("first"); });
  q.Do("k", [] { throw std::runtime_error("boom"); });
  q.Do("k", [] { throw 7; });
  q.Do("k", [&] { ran.push_back("after"); });
  q.Settle();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "after"}));
  EXPECT_NE(log.find("dataguard: recovered panic in queued job: boom"), std::string::npos) << log;
  EXPECT_NE(log.find("dataguard: recovered panic in queued job: unknown exception"), std::string::npos) << log;
}

TEST(Queue, SettleWaitsForJobsQueuedByJobs) {
  Queue q(2);
  q.Settle();  // nothing queued: returns at once
  std::mutex mu;
  std::vector<std::string> order;
  auto note = [&](std::string s) {
    std::lock_guard lock(mu);
    order.push_back(std::move(s));
  };
  q.Do("k", [&] {
    note("k1");
    q.Do("k", [&] { note("k2"); });  // own key: runs after this job
    q.Do("other", [&] { q.Do("other", [&] { note("o2"); }); });
    note("k1-end");
  });
  q.Settle();
  std::lock_guard lock(mu);
  ASSERT_EQ(order.size(), 4u);
  auto pos = [&](const std::string& s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
  EXPECT_LT(pos("k1-end"), pos("k2"));
  EXPECT_LT(pos("k1"), pos("o2"));
  // A key whose line ran empty starts again on the next Do.
  std::promise<void> again;
  q.Do("k", [&] { again.set_value(); });
  EXPECT_EQ(again.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// A job that never ends by itself cannot hold the stop: the jobs behind it
// are dropped and logged, Stop gives up at its deadline, and the queue goes
// away without waiting for the stuck worker.
TEST(Queue, StopIsBoundedByAStuckJob) {
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto stuck_started = std::make_shared<std::promise<void>>();
  auto lines = std::make_shared<std::vector<std::string>>();
  auto lines_mu = std::make_shared<std::mutex>();
  auto ran = std::make_shared<std::atomic<int>>(0);
  {
    Queue q(2, [lines, lines_mu](std::string_view line) {
      std::lock_guard lock(*lines_mu);
      lines->emplace_back(line);
    });
    q.Do("stuck", [released, stuck_started] {
      stuck_started->set_value();
      released.wait();
    });
    for (int i = 0; i < 3; ++i) q.Do("stuck", [ran] { ++*ran; });
    std::promise<void> other_done;
    q.Do("other", [&] { other_done.set_value(); });
    other_done.get_future().wait();
    stuck_started->get_future().wait();

    EXPECT_FALSE(q.Stop(std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
    q.Do("late", [ran] { ++*ran; });
    q.Settle();  // returns after a stop, even with the stuck job running
  }  // the queue goes away while its job is still stuck
  EXPECT_EQ(ran->load(), 0);
  {
    std::lock_guard lock(*lines_mu);
    EXPECT_EQ(*lines, (std::vector<std::string>{
                          "dataguard: shutting down; dropped 3 queued jobs of stuck",
                          "dataguard: shutting down; dropped a job of late",
                          "dataguard: a job of stuck still runs at shutdown; it ends with the process",
                      }));
  }
  release->set_value();  // the left worker ends on its own
}

TEST(Queue, StopWaitsForRunningJobsUntilTheyEnd) {
  Queue q(2);
  std::atomic<int> ran{0};
  std::promise<void> go;
  auto started = std::make_shared<std::promise<void>>();
  auto gate = go.get_future().share();
  q.Do("k", [&, gate, started] {
    started->set_value();
    gate.wait();
    ++ran;
  });
  started->get_future().wait();
  std::thread releaser([&] { go.set_value(); });
  EXPECT_TRUE(q.Stop(std::chrono::steady_clock::now() + std::chrono::hours(1)));
  releaser.join();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace fernwick::dataguard
