#include "core/agents/lane/replay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace fernwick::agentlane {
namespace {

struct ClockedReplay {
  std::chrono::system_clock::time_point now{std::chrono::hours(1000)};
  Replay replay{[this] { return now; }};
};

Answer Ok(std::string body) { return Answer{200, {{"ETag", "\"e\""}}, std::move(body)}; }

TEST(Replay, RepeatWithinTenMinutesIsReplayedAndLaterRunsAgain) {
  struct Case {
    std::chrono::seconds after;
    int runs;  // of the action, over both calls
  };
  const Case cases[] = {
      {std::chrono::minutes(9) + std::chrono::seconds(59), 1},
      {std::chrono::minutes(10), 2},
      {std::chrono::minutes(30), 2},
  };
  for (Case c : cases) {
    ClockedReplay t;
    int runs = 0;
    auto action = [&] { return Ok("run " + std::to_string(++runs)); };
    auto first = t.replay.Do("k", "f", action);
    ASSERT_TRUE(first.has_value());
    t.now += c.after;
    auto again = t.replay.Do("k", "f", action);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(runs, c.runs) << c.after.count();
    if (c.runs == 1) EXPECT_EQ(*again, *first);
    else EXPECT_EQ(again->body, "run 2");
  }
}

TEST(Replay, OtherFingerprintIsRefusedWhileRunningAndAfter) {
  ClockedReplay t;
  std::promise<void> entered, release;
  auto running = std::async(std::launch::async, [&] {
    return t.replay.Do("k", "f1", [&] {
      entered.set_value();
      release.get_future().wait();
      return Ok("first");
    });
  });
  entered.get_future().wait();
  EXPECT_FALSE(t.replay.Do("k", "f2", [] { return Ok("second"); }).has_value());
  release.set_value();
  ASSERT_TRUE(running.get().has_value());
  auto after = t.replay.Do("k", "f2", [] { return Ok("second"); });
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().message(), "agentlane: this Save-ID was already used for a different request");
}

TEST(Replay, SimultaneousRepeatsRunOnceAndShareTheAnswer) {
  ClockedReplay t;
  std::atomic<int> runs{0};
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  auto action = [&] {
    if (runs.fetch_add(1) == 0) entered.set_value();
    go.wait();
    return Ok("once");
  };
  auto a = std::async(std::launch::async, [&] { return t.replay.Do("k", "f", action); });
  entered.get_future().wait();
  auto b = std::async(std::launch::async, [&] { return t.replay.Do("k", "f", action); });
  // b has either joined the entry or not started; either way it must not run the action.
  release.set_value();
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra.has_value() && rb.has_value());
  EXPECT_EQ(*ra, *rb);
  EXPECT_EQ(runs.load(), 1);
}

// A fingerprint made beside the first run is known to a repeat before that
// run ends: another one is refused at once, the same one shares the answer.
TEST(Replay, FingerprintMadeBesideTheRunIsJudgedAsOneGiven) {
  ClockedReplay t;
  std::atomic<int> runs{0};
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  auto action = [&] {
    if (runs.fetch_add(1) == 0) entered.set_value();
    go.wait();
    return Ok("first");
  };
  auto first = std::async(std::launch::async, [&] { return t.replay.DoMaking("k", [] { return "f1"; }, action); });
  entered.get_future().wait();
  auto other = t.replay.DoMaking("k", [] { return "f2"; }, action);
  ASSERT_FALSE(other.has_value()) << "refused while the first run is still running";
  auto same = std::async(std::launch::async, [&] { return t.replay.Do("k", "f1", action); });
  release.set_value();
  auto a = first.get();
  auto b = same.get();
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(t.replay.Do("k", "f2", action).has_value());
}

TEST(Replay, ServerFailureIsNotRemembered) {
  ClockedReplay t;
  int runs = 0;
  auto failing = [&] {
    ++runs;
    return Answer{503, {}, "later"};
  };
  ASSERT_EQ(t.replay.Do("k", "f", failing)->status, 503);
  ASSERT_EQ(t.replay.Do("k", "f", failing)->status, 503);
  EXPECT_EQ(runs, 2);
  auto other = t.replay.Do("k", "other", [] { return Ok("fine"); });
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->body, "fine");
  // A 4xx answer is kept like a success.
  ASSERT_EQ(t.replay.Do("c", "f", [] { return Answer{412, {}, "conflict"}; })->status, 412);
  EXPECT_EQ(t.replay.Do("c", "f", [] { return Ok("no"); })->status, 412);
}

TEST(Replay, PruningByAgeAndByCap) {
  struct Case {
    const char* name;
    std::chrono::seconds idle;  // before the next write
    size_t kept;                // keys after it, the new one included
  };
  for (Case c : {Case{"all old", std::chrono::hours(1), 1}, Case{"all young", std::chrono::minutes(1), 256}}) {
    ClockedReplay t;
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(t.replay.Do("k" + std::to_string(i), "f", [] { return Ok(""); }).has_value());
      t.now += std::chrono::milliseconds(1);
    }
    t.now += c.idle;
    ASSERT_TRUE(t.replay.Do("new", "f", [] { return Ok(""); }).has_value());
    auto keys = t.replay.Keys();
    EXPECT_EQ(keys.size(), c.kept) << c.name;
    EXPECT_EQ(keys.back(), "new") << c.name;
    if (c.kept == 256) {
      EXPECT_EQ(keys.front(), "k45") << c.name;
    }
  }
}

TEST(Replay, RunningEntriesAreNeverDroppedByTheCap) {
  ClockedReplay t;
  constexpr int kRunning = 290;
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> entered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(t.replay.Do("done" + std::to_string(i), "f", [] { return Ok(""); }));
  for (int i = 0; i < kRunning; ++i) {
    threads.emplace_back([&, i] {
      (void)t.replay.Do("run" + std::to_string(i), "f", [&] {
        entered.fetch_add(1);
        go.wait();
        return Ok("");
      });
    });
  }
  while (entered.load() < kRunning) std::this_thread::yield();
  auto keys = t.replay.Keys();
  // The 10 finished ones go as the running ones arrive; all running stay.
  EXPECT_EQ(keys.size(), static_cast<size_t>(kRunning));
  for (const std::string& k : keys) EXPECT_EQ(k.rfind("run", 0), 0u) << k;
  release.set_value();
  for (auto& th : threads) th.join();
}

}  // namespace
}  // namespace fernwick::agentlane
