#include "core/dataguard/job_queue.h"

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
  testing::internal::CaptureStderr();
  q.Do("k", [&] { ran.push_back("first"); });
  q.Do("k", [] { throw std::runtime_error("boom"); });
  q.Do("k", [] { throw 7; });
  q.Do("k", [&] { ran.push_back("after"); });
  q.Settle();
  std::string log = testing::internal::GetCapturedStderr();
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

}  // namespace
}  // namespace fernwick::dataguard
