#include "core/program/script_fixes/checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace fernwick::scriptfix {
namespace {

using namespace std::chrono_literals;

// Tasks on threads joined by the test.
struct Threads {
  std::vector<std::thread> running;
  bool refuse = false;
  Checks::Starter Fn() {
    return [this](std::string, Checks::Task t) {
      if (refuse) return false;
      running.emplace_back([t = std::move(t)] { t(base::Background()); });
      return true;
    };
  }
  void Join() {
    for (auto& t : running) t.join();
    running.clear();
  }
};

TEST(ScriptChecksSchedule, OncePerKeyAnHour) {
  Threads threads;
  std::atomic<int64_t> now_s{1000};
  std::atomic<int> ran{0};
  Checks checks(threads.Fn(), [&] { return std::chrono::steady_clock::time_point(std::chrono::seconds(now_s.load())); });
  auto count = [&](const base::Context&) { ran++; };
  EXPECT_TRUE(checks.Due("app-a"));
  EXPECT_TRUE(checks.Schedule("app-a", count));
  EXPECT_FALSE(checks.Due("app-a"));
  EXPECT_FALSE(checks.Schedule("app-a", count));
  EXPECT_TRUE(checks.Schedule("app-b", count));
  now_s += 3599;
  EXPECT_FALSE(checks.Due("app-a"));
  EXPECT_FALSE(checks.Schedule("app-a", count));
  now_s += 1;
  EXPECT_TRUE(checks.Due("app-a"));
  EXPECT_TRUE(checks.Schedule("app-a", count));
  threads.Join();
  EXPECT_EQ(ran.load(), 3);
  // A task that could not start still counts as scheduled, and ends.
  threads.refuse = true;
  now_s += 7200;
  EXPECT_FALSE(checks.Schedule("app-a", count));
  EXPECT_FALSE(checks.Schedule("app-a", count));
  checks.Close();
  EXPECT_FALSE(checks.Due("app-c"));
}

TEST(ScriptChecksSchedule, CloseEndsTheRunningChecksAndWaitsForThem) {
  Threads threads;
  Checks checks(threads.Fn());
  std::atomic<bool> ended{false};
  ASSERT_TRUE(checks.Schedule("k", [&](const base::Context& ctx) {
    ctx.Wait();
    std::this_thread::sleep_for(50ms);
    ended = true;
  }));
  checks.Close();
  EXPECT_TRUE(ended.load());
  EXPECT_TRUE(checks.Closing());
  EXPECT_FALSE(checks.Schedule("other", [](const base::Context&) {}));
  threads.Join();
}

}  // namespace
}  // namespace fernwick::scriptfix
