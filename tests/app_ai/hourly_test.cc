// The hourly limit of asks: the 61st ask of an hour asks the person once;
// "allow" lifts the limit until midnight, "never" refuses at once from then
// on, also after a restart of the core.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "lib/json/writer.h"
#include "tests/app_ai/app_ai_fixture.h"

namespace fernwick::testing {
namespace {

constexpr char kHourlyNotes[] = "bbbbbbbbbbbbbbb1";
constexpr char kHourlyTodo[] = "bbbbbbbbbbbbbbb2";

// Sixty asks in a row from window w, all answered; the next call number.
int SixtyAsks(AICore& core, FakeWindow& w, int from) {
  for (int i = 0; i < 60; ++i, ++from) {
    json::Value r = core.Ask(w, fmt::format("1.{}", from), fmt::format(R"({{"prompt":"question {}"}})", i));
    EXPECT_TRUE(r["ok"].BoolOr(false)) << i << ": " << json::Write(r).value_or("");
  }
  return from;
}

bool HourlyAsked(AICore& core) {
  for (const json::Value& r : core.Requests()) {
    if (r["power"].StringOr("") == "ai-hourly") return true;
  }
  return false;
}

TEST(HourlyLimit, TheSixtyFirstAskAsksAndAllowLiftsTheLimit) {
  AICore core({{kHourlyNotes, "Notes", AppPage("Notes")}});
  ASSERT_TRUE(core.Start());
  FakeWindow* w = core.Open(kHourlyNotes);
  ASSERT_NE(w, nullptr);
  int n = SixtyAsks(core, *w, 1);
  w->Call(fmt::format("1.{}", n), "ai", "ask", R"({"prompt":"one more"})");
  json::Value q = core.WaitRequest("ai-hourly");
  ASSERT_TRUE(q.IsObject()) << "one ai-hourly question";
  EXPECT_EQ(q["kind"].StringOr(""), "appPower");
  EXPECT_EQ(core.Answer(q, "allow").status, 200);
  json::Value r = w->Reply(fmt::format("1.{}", n++));
  EXPECT_EQ(r["value"]["text"].StringOr(""), "mock answer: one more") << json::Write(r).value_or("");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(core.Ask(*w, fmt::format("1.{}", n++), R"({"prompt":"and more"})")["ok"].BoolOr(false));
  }
  EXPECT_FALSE(HourlyAsked(core)) << "lifted until midnight: no second question";
}

TEST(HourlyLimit, NeverRefusesWithoutAQuestionAlsoAfterARestart) {
  AICore core({{kHourlyTodo, "Todo", AppPage("Todo")}});
  ASSERT_TRUE(core.Start());
  FakeWindow* w = core.Open(kHourlyTodo);
  ASSERT_NE(w, nullptr);
  int n = SixtyAsks(core, *w, 1);
  w->Call(fmt::format("1.{}", n), "ai", "ask", R"({"prompt":"one more"})");
  json::Value q = core.WaitRequest("ai-hourly");
  ASSERT_TRUE(q.IsObject());
  EXPECT_EQ(core.Answer(q, "never").status, 200);
  json::Value r = w->Reply(fmt::format("1.{}", n++));
  EXPECT_EQ(r["code"].StringOr(""), "rate_limited");
  EXPECT_EQ(r["message"].StringOr(""),
            "This HTML file app reached 60 Ask AI requests in an hour and the person did not allow more today, so wait "
            "before sending another request.");
  EXPECT_EQ(core.Ask(*w, fmt::format("1.{}", n++), R"({"prompt":"again"})")["code"].StringOr(""), "rate_limited");
  EXPECT_FALSE(HourlyAsked(core));

  core.Stop();
  ASSERT_TRUE(core.Start());
  w = core.Open(kHourlyTodo);
  ASSERT_NE(w, nullptr);
  n = SixtyAsks(core, *w, 1) ;
  EXPECT_EQ(core.Ask(*w, fmt::format("1.{}", n), R"({"prompt":"after the restart"})")["code"].StringOr(""),
            "rate_limited");
  EXPECT_FALSE(HourlyAsked(core)) << "the standing never asks nothing";
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

constexpr char kHourlyLedger[] = "bbbbbbbbbbbbbbb3";

TEST(HourlyLimit, NotNowKeepsThePagesOwnAsksQuietWhileAClickAsksAgain) {
  AICore core({{kHourlyLedger, "Ledger", AppPage("Ledger")}});
  ASSERT_TRUE(core.Start());
  FakeWindow* w = core.Open(kHourlyLedger);
  ASSERT_NE(w, nullptr);
  int n = SixtyAsks(core, *w, 1);
  w->Call(fmt::format("1.{}", n), "ai", "ask", R"({"prompt":"one more"})");
  json::Value q = core.WaitRequest("ai-hourly");
  ASSERT_TRUE(q.IsObject());
  EXPECT_EQ(core.Answer(q, "deny").status, 200);
  EXPECT_EQ(w->Reply(fmt::format("1.{}", n++))["code"].StringOr(""), "rate_limited");
  // The page's own asks stay refused without a question (for an hour: the
  // unit tests hold the length).
  EXPECT_EQ(core.Ask(*w, fmt::format("1.{}", n++), R"({"prompt":"by itself"})")["code"].StringOr(""), "rate_limited");
  EXPECT_FALSE(HourlyAsked(core));
  const std::string click = fmt::format("1.{}", n++);
  w->Call(click, "ai", "ask", R"({"prompt":"clicked"})", /*user=*/true);
  json::Value again = core.WaitRequest("ai-hourly");
  ASSERT_TRUE(again.IsObject()) << "an ask started by a click asks again";
  EXPECT_EQ(core.Answer(again, "allow").status, 200);
  EXPECT_EQ(w->Reply(click)["value"]["text"].StringOr(""), "mock answer: clicked");
}

}  // namespace
}  // namespace fernwick::testing
