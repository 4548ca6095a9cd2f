#include "core/apps/app_ai/hourly.h"

#include <gtest/gtest.h>

namespace fernwick::appai {
namespace {

using namespace std::chrono_literals;

// The person and the app's stores as the hourly question meets them.
struct Person {
  std::string answer;          // what the person says when asked
  bool never_stored = false;   // a standing "never"
  int asked = 0, turns = 0, turns_released = 0, allowed = 0;
  std::optional<std::chrono::seconds> quiet;
  bool precheck_seen = false;

  HourlyHooks Hooks(Instant now) {
    HourlyHooks h;
    h.turn = [this](const base::Context& ctx) -> std::optional<std::function<void()>> {
      if (ctx.Done()) return std::nullopt;
      ++turns;
      return [this] { ++turns_released; };
    };
    h.never = [this] { return never_stored; };
    h.ask = [this](const base::Context&, const std::function<bool()>& precheck) -> std::string {
      precheck_seen = true;
      if (!precheck()) return "";
      ++asked;
      return answer;
    };
    h.allowed = [this] { ++allowed; };
    h.said_never = [this] { never_stored = true; };
    h.quiet = [this](std::chrono::seconds d) { quiet = d; };
    h.now = [now] { return now; };
    return h;
  }
};

Instant Moment(std::chrono::seconds s) {
  static const Instant start = Instant::Now();
  return {start.wall + s, start.mono + s};
}

void Fill(AskSlots& slots, const std::string& app) {
  for (int i = 0; i < 60; ++i) slots.Take(app, Moment(std::chrono::seconds(i))).release();
}

TEST(Hourly, TheSixtyFirstAskAsksAndTheAnswerDecides) {
  struct Case {
    std::string answer;
    std::string code;       // of the gate
    bool takes_slot;
    bool stored_never;
    std::optional<std::chrono::seconds> quiet;
  };
  const std::vector<Case> cases = {
      {"allow", "", true, false, std::nullopt},
      {"never", "rate_limited", false, true, std::nullopt},
      {"deny", "rate_limited", false, false, 3600s},
  };
  for (const auto& c : cases) {
    AskSlots slots;
    Fill(slots, "a");
    Person p{.answer = c.answer};
    auto t = TakeSlot(base::Background(), slots, "a", p.Hooks(Moment(100s)));
    EXPECT_EQ(t.code, c.code) << c.answer;
    EXPECT_EQ(static_cast<bool>(t.release), c.takes_slot) << c.answer;
    EXPECT_EQ(p.asked, 1) << c.answer;
    EXPECT_EQ(p.turns, p.turns_released) << c.answer << ": the turn is always given back";
    EXPECT_EQ(p.never_stored, c.stored_never) << c.answer;
    EXPECT_EQ(p.quiet, c.quiet) << c.answer;
    EXPECT_EQ(p.allowed, c.answer == "allow" ? 1 : 0);
    if (t.release) t.release();
    // What the next ask past the limit meets.
    Person again{.answer = "allow", .never_stored = p.never_stored};
    auto next = TakeSlot(base::Background(), slots, "a", again.Hooks(Moment(200s)));
    if (c.answer == "allow") {
      EXPECT_EQ(next.code, "") << "lifted until midnight";
      EXPECT_EQ(again.asked, 0) << "no question while lifted";
    } else if (c.answer == "never") {
      EXPECT_EQ(next.code, "rate_limited");
      EXPECT_EQ(again.asked, 0) << "a standing never asks nothing";
      EXPECT_FALSE(again.precheck_seen);
    }
  }
}

TEST(Hourly, NoQuestionWhenTheLimitPassedMeanwhile) {
  AskSlots slots;
  Fill(slots, "a");
  Person p{.answer = "allow"};
  // By the time the question would be filed the oldest asks are an hour old.
  std::string code = PastHourly(base::Background(), slots, "a", p.Hooks(Moment(3600s)));
  EXPECT_EQ(code, "");
  EXPECT_EQ(p.asked, 0);
  EXPECT_TRUE(p.precheck_seen);
}

TEST(Hourly, AnEndedCallIsStopped) {
  AskSlots slots;
  Fill(slots, "a");
  base::Context ctx = base::WithCancel(base::Background());
  ctx.Cancel();
  Person p{.answer = "allow"};
  auto t = TakeSlot(ctx, slots, "a", p.Hooks(Moment(100s)));
  EXPECT_EQ(t.code, "stopped");
  EXPECT_EQ(p.asked, 0);
}

TEST(Hourly, BusyIsNotAskedAbout) {
  AskSlots slots;
  Fill(slots, "a");
  auto running = slots.Take("b", Moment(100s));
  auto other = slots.Take("c", Moment(100s));
  Person p{.answer = "allow"};
  auto t = TakeSlot(base::Background(), slots, "a", p.Hooks(Moment(100s)));
  EXPECT_EQ(t.code, "busy");
  EXPECT_EQ(p.asked, 0);
  running.release();
  other.release();
}

}  // namespace
}  // namespace fernwick::appai
