// How recalculation waits end.
#include "core/pages/data/recalc_waits.h"

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/http/request.h"

namespace fernwick::server {

void PrintTo(const RecalcOutcome& a, std::ostream* o) { *o << (a.recalculated ? "recalculated" : a.code); }

namespace {

using namespace std::chrono_literals;
using TimePoint = WaitClock::TimePoint;

// A clock moved by hand; it knows who sleeps until when.
class HandClock : public WaitClock {
 public:
  TimePoint Now() const override {
    std::lock_guard lk(mu_);
    return now_;
  }
  void WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, TimePoint t) const override {
    {
      std::lock_guard g(mu_);
      if (now_ >= t) return;
      sleepers_.push_back({lk.mutex(), &cv, t});
      ++sleeps_;
    }
    cv_.notify_all();
    cv.wait(lk);
    std::lock_guard g(mu_);
    auto it = std::find_if(sleepers_.begin(), sleepers_.end(), [&](const Sleeper& s) { return s.cv == &cv; });
    if (it != sleepers_.end()) sleepers_.erase(it);
  }
  void Advance(std::chrono::milliseconds d) {
    std::vector<Sleeper> woken;
    {
      std::lock_guard g(mu_);
      now_ += d;
      woken = sleepers_;
    }
    for (const Sleeper& s : woken) {
      std::lock_guard g(*s.mu);
      s.cv->notify_all();
    }
  }
  // Blocks until someone went to sleep until t after the first `after` sleeps.
  void AwaitSleeper(TimePoint t, int64_t after = 0) const {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] {
      return sleeps_ > after &&
             std::any_of(sleepers_.begin(), sleepers_.end(), [&](const Sleeper& s) { return s.until == t; });
    });
  }
  int64_t Sleeps() const {
    std::lock_guard lk(mu_);
    return sleeps_;
  }

 private:
  struct Sleeper {
    std::mutex* mu;
    std::condition_variable* cv;
    TimePoint until;
  };
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  TimePoint now_{std::chrono::hours(1)};
  mutable std::vector<Sleeper> sleepers_;
  mutable int64_t sleeps_ = 0;
};

constexpr const char* kPath = "/home/p.html";
constexpr const char* kURL = "http://p.localhost:1/p.html";

// A runner that answers as told; "saves" reports a hidden save first, and
// "blocks" waits for its context.
class FakeRunner : public RecalcRunner {
 public:
  FakeRunner(RecalcWaitTable& table, const WaitClock& clock) : table_(table), clock_(clock) {}
  base::Status Recalculate(const base::Context& ctx, const std::string& url, const std::string& etag) override {
    {
      std::lock_guard lk(mu_);
      calls.push_back(clock_.Now());
      urls.push_back(url + " " + etag);
    }
    started.set_value();
    if (blocks) {
      ctx.Wait();
      return base::Fail("recalc: recalculate timeout", kRecalcTimeout);
    }
    if (saves) table_.SaveFinished(kPath, etag, true, true);
    if (!code.empty()) return base::Fail("recalc: failed", code);
    return base::Ok();
  }
  std::mutex mu_;
  std::vector<TimePoint> calls;
  std::vector<std::string> urls;
  std::promise<void> started;
  bool saves = true, blocks = false;
  std::string code;

 private:
  RecalcWaitTable& table_;
  const WaitClock& clock_;
};

RecalcOutcome Outcome(std::string code) { return {code.empty(), code}; }

TEST(RecalcWaits, TabsSettleAWaitWithoutTheHiddenBrowser) {
  RecalcWaitTable table;
  FakeRunner runner(table, RealWaitClock());
  const base::Context ctx = base::Background();
  // One tab busy, the other saves the written tag: recalculated.
  auto w = table.Park(kPath, "aaaa");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->id().size(), 22u);
  EXPECT_EQ(w->id().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  w->ExpectTabs(2);
  EXPECT_TRUE(table.Note(kPath, w->id(), "aaaa", "busy"));
  EXPECT_TRUE(table.Matching(kPath, " aaaa "));  // a save's If-Match with spaces around it
  table.SaveFinished(kPath, " aaaa", true, false);
  EXPECT_EQ(table.Await(ctx, w, 15000, &runner, kURL), Outcome(""));
  EXPECT_FALSE(table.Matching(kPath, "aaaa"));  // dropped once awaited
  // The only tab's save refused: save-refused. A tab failing: page-error.
  auto refused = table.Park(kPath, "bbbb");
  refused->ExpectTabs(1);
  table.SaveFinished(kPath, "bbbb", false, false);
  EXPECT_EQ(table.Await(ctx, refused, 15000, &runner, kURL), Outcome("save-refused"));
  auto failed = table.Park(kPath, "cccc");
  failed->ExpectTabs(1);
  EXPECT_TRUE(table.Note(kPath, failed->id(), "cccc", "error"));
  EXPECT_EQ(table.Await(ctx, failed, 15000, &runner, kURL), Outcome("page-error"));
  EXPECT_TRUE(runner.calls.empty());
  // The write's own request ended: timeout.
  auto cancelled = table.Park(kPath, "eeee");
  cancelled->ExpectTabs(1);
  base::Context cctx = base::WithCancel(ctx);
  cctx.Cancel();
  EXPECT_EQ(table.Await(cctx, cancelled, 15000, &runner, kURL), Outcome("timeout"));
}

TEST(RecalcWaits, NotesMustNameAWaitingWriteExactly) {
  RecalcWaitTable table;
  auto w = table.Park(kPath, "abcd");
  w->ExpectTabs(3);
  EXPECT_FALSE(table.Note(kPath, "nope", "abcd", "busy"));
  EXPECT_FALSE(table.Note(kPath, w->id(), "abcd ", "busy"));  // a trailing space
  EXPECT_FALSE(table.Note(kPath, w->id(), "abce", "busy"));
  EXPECT_FALSE(table.Note("/home/other.html", w->id(), "abcd", "busy"));
  EXPECT_FALSE(table.Note(kPath, w->id(), "abcd", "done"));
  EXPECT_TRUE(table.Note(kPath, w->id(), "abcd", "busy"));
  EXPECT_TRUE(table.Note(kPath, w->id(), "abcd", "busy"));  // the same tab again counts
}

TEST(RecalcWaits, WithoutATabOrARunner) {
  RecalcWaitTable table;
  FakeRunner runner(table, RealWaitClock());
  // No tab: the hidden browser at once, with the wait's tag.
  auto w = table.Park(kPath, "aaaa");
  w->ExpectTabs(0);
  EXPECT_EQ(table.Await(base::Background(), w, 15000, &runner, kURL), Outcome(""));
  ASSERT_EQ(runner.urls.size(), 1u);
  EXPECT_EQ(runner.urls[0], std::string(kURL) + " aaaa");
  // No tab and no runner: no-browser at once.
  w = table.Park(kPath, "bbbb");
  w->ExpectTabs(0);
  EXPECT_EQ(table.Await(base::Background(), w, 15000, nullptr, kURL), Outcome("no-browser"));
}

TEST(RecalcWaits, OutcomesOfTheHiddenRun) {
  struct Case {
    bool saves;
    std::string code;
    std::string want;
  } cases[] = {
      {true, "", ""},
      {false, "", "page-error"},  // no error, yet no save was seen
      {false, "no-browser", "no-browser"},
      {false, "save-refused", "save-refused"},
      {false, "timeout", "timeout"},
      {false, "page-error", "page-error"},
      {true, "page-error", ""},  // a save seen wins
  };
  for (const Case& c : cases) {
    RecalcWaitTable table;
    FakeRunner runner(table, RealWaitClock());
    runner.saves = c.saves;
    runner.code = c.code;
    auto w = table.Park(kPath, "aaaa");
    w->ExpectTabs(0);
    EXPECT_EQ(table.Await(base::Background(), w, 15000, &runner, kURL), Outcome(c.want)) << c.code;
  }
}

TEST(RecalcWaits, ATabsSaveOrTheShutdownEndsARunningHiddenRecalculation) {
  for (bool shutdown : {false, true}) {
    RecalcWaitTable table;
    FakeRunner runner(table, RealWaitClock());
    runner.blocks = true;
    auto w = table.Park(kPath, "aaaa");
    w->ExpectTabs(0);
    auto started = runner.started.get_future();
    auto done = std::async(std::launch::async,
                           [&] { return table.Await(base::Background(), w, 15000, &runner, kURL); });
    started.wait();
    if (shutdown) table.Shutdown();
    else table.SaveFinished(kPath, "aaaa", true, false);
    EXPECT_EQ(done.get(), Outcome(shutdown ? "no-browser" : "")) << shutdown;
  }
  // Waits parked after the shutdown end at once.
  RecalcWaitTable table;
  table.Shutdown();
  auto late = table.Park(kPath, "ffff");
  late->ExpectTabs(1);
  EXPECT_EQ(table.Await(base::Background(), late, 15000, nullptr, kURL), Outcome("no-browser"));
}

TEST(RecalcWaits, AllTabsBusyStartTheHiddenRunAfterAGraceOfTheTimeLeft) {
  EXPECT_EQ(RecalcGrace(6s, true), 750ms);
  EXPECT_EQ(RecalcGrace(900ms, true), 300ms);
  EXPECT_EQ(RecalcGrace(100ms, true), 50ms);
  EXPECT_EQ(RecalcGrace(100ms, false), 750ms);
  struct Case {
    int64_t total_ms;
    std::chrono::milliseconds before_notes, grace;
  } cases[] = {{6000, 0ms, 750ms}, {900, 0ms, 300ms}, {500, 400ms, 50ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total_ms);
    HandClock clock;
    RecalcWaitTable table(clock);
    FakeRunner runner(table, clock);
    auto w = table.Park(kPath, "aaaa");
    w->ExpectTabs(2);
    const TimePoint start = clock.Now();
    auto done = std::async(std::launch::async,
                           [&] { return table.Await(base::Background(), w, c.total_ms, &runner, kURL); });
    const TimePoint first_wake = std::min(start + 3s, start + std::chrono::milliseconds(c.total_ms));
    clock.AwaitSleeper(first_wake);
    if (c.before_notes > 0ms) {
      int64_t n = clock.Sleeps();
      clock.Advance(c.before_notes);
      clock.AwaitSleeper(first_wake, n);
    }
    const TimePoint noted = clock.Now();
    ASSERT_TRUE(table.Note(kPath, w->id(), "aaaa", "busy"));
    ASSERT_TRUE(table.Note(kPath, w->id(), "aaaa", "busy"));
    clock.AwaitSleeper(noted + c.grace);
    int64_t n = clock.Sleeps();
    clock.Advance(c.grace - 1ms);
    clock.AwaitSleeper(noted + c.grace, n);
    EXPECT_TRUE(runner.calls.empty());
    clock.Advance(1ms);
    EXPECT_EQ(done.get(), Outcome(""));
    ASSERT_EQ(runner.calls.size(), 1u);
    EXPECT_EQ(runner.calls[0] - noted, c.grace);
  }
}

TEST(RecalcWaits, SilentTabsHandOverAfterThreeSecondsUnlessTimeRunsOutFirst) {
  for (int64_t total : {8000, 500}) {
    HandClock clock;
    RecalcWaitTable table(clock);
    FakeRunner runner(table, clock);
    auto w = table.Park(kPath, "aaaa");
    w->ExpectTabs(1);
    const TimePoint start = clock.Now();
    auto done = std::async(std::launch::async,
                           [&] { return table.Await(base::Background(), w, total, &runner, kURL); });
    clock.AwaitSleeper(std::min(start + 3s, start + std::chrono::milliseconds(total)));
    clock.Advance(3s);
    EXPECT_EQ(done.get(), Outcome(total == 500 ? "timeout" : "")) << total;
    EXPECT_EQ(runner.calls.size(), total == 500 ? 0u : 1u);
  }
}

TEST(RecalcWaits, RequestParsing) {
  struct Case {
    std::string query;
    bool query_rules;
    std::string error;  // "" when accepted
    int64_t total = 0;
  } cases[] = {
      {"", false, "", -1},
      {"recalculate=wait", false, "", 8000},
      {"recalculate=wait&timeout=500", false, "", 500},
      {"recalculate=wait&timeout=15000", false, "", 15000},
      {"recalculate=wait&timeout=499", false, "Invalid timeout"},
      {"recalculate=wait&timeout=15001", false, "Invalid timeout"},
      {"recalculate=wait&timeout=abc", false, "Invalid timeout"},
      {"recalculate=now", false, "Invalid recalculate"},
      {"recalculate", false, "Invalid recalculate"},
      {"recalculate=wait", true, "Invalid recalculate"},
  };
  for (const Case& c : cases) {
    http::Request r = http::Request::Make("POST", "/_/api/p.html?" + c.query);
    auto got = RecalcRequestFor(r, c.query_rules);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.query;
      EXPECT_EQ(got.error().error, c.error) << c.query;
      continue;
    }
    ASSERT_TRUE(got) << c.query;
    if (c.total < 0) EXPECT_FALSE(got->has_value()) << c.query;
    else EXPECT_EQ((*got)->total_ms, c.total) << c.query;
  }
}

}  // namespace
}  // namespace fernwick::server
