#include "core/program/sites/ai_reads.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/agents/ai_edit/error.h"

namespace fernwick::flows {
namespace {

pageapps::AIRead Done(std::string engine) { return AIReadOf({{"sendsData", "collect.example", 3}}, engine, base::Ok()); }

TEST(AIReads, OneReadAtATimeIsShared) {
  AIReadCache cache;
  auto [first, started] = cache.Begin("k");
  ASSERT_TRUE(started);
  std::optional<pageapps::AIRead> joined;
  std::thread waiter([&, entry = cache.Begin("k")] {
    EXPECT_FALSE(entry.second) << "the second install joins the read";
    joined = entry.first->Wait(base::Background());
  });
  cache.Finish(first, "k", Done("Claude Code"));
  waiter.join();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->state, "done");
  EXPECT_EQ(joined->engine, "Claude Code");
  ASSERT_EQ(joined->findings.size(), 1u);
  EXPECT_EQ(joined->findings[0].host, "collect.example");
  EXPECT_FALSE(cache.Begin("k").second) << "a finished read stays cached";

  // A joiner whose own time ends gets nothing.
  auto [other, again] = cache.Begin("slow");
  ASSERT_TRUE(again);
  base::Context ended = base::WithCancel(base::Background());
  ended.Cancel();
  EXPECT_FALSE(other->Wait(ended));
}

TEST(AIReads, APlainFailureIsReadAgainOthersStay) {
  struct Case {
    base::Status error;
    std::string reason;
    bool read_again;
  } cases[] = {
      {base::Fail(aiedit::MakeError(aiedit::kTooLarge, "too big")), "tooLarge", false},
      {base::Fail(aiedit::MakeError(aiedit::kEngineUnavailable, "none")), "noTool", false},
      {base::Fail("agent crashed"), "failed", true},
  };
  for (const Case& c : cases) {
    AIReadCache cache;
    auto [entry, started] = cache.Begin("k");
    pageapps::AIRead out = AIReadOf({{"tracks", "x.example", 1}}, "Codex", c.error);
    EXPECT_EQ(out.state, "failed");
    EXPECT_EQ(out.reason, c.reason);
    EXPECT_TRUE(out.engine.empty() && out.findings.empty());
    cache.Finish(entry, "k", out);
    EXPECT_EQ(cache.Begin("k").second, c.read_again) << c.reason;
  }
}

TEST(AIReads, TheThirtyThirdReadPushesOutTheOldest) {
  AIReadCache cache;
  for (int i = 0; i < 33; ++i) {
    auto [entry, started] = cache.Begin("k" + std::to_string(i));
    ASSERT_TRUE(started);
    cache.Finish(entry, "k" + std::to_string(i), Done("Codex"));
  }
  EXPECT_EQ(cache.Size(), kAIReadsKept);
  EXPECT_TRUE(cache.Begin("k0").second) << "the oldest was pushed out";
  EXPECT_FALSE(cache.Begin("k32").second);
  // The key tells engines and texts apart.
  EXPECT_NE(AIReadKey("Codex", "<p>a</p>"), AIReadKey("Claude Code", "<p>a</p>"));
  EXPECT_NE(AIReadKey("Codex", "<p>a</p>"), AIReadKey("Codex", "<div>a</div>"));
  // Only what is sent counts: the text of an element is not.
  EXPECT_EQ(AIReadKey("Codex", "<p>a</p>"), AIReadKey("Codex", "<p>b</p>"));
  EXPECT_EQ(AIReadKey("Codex", "<p>a</p>").size(), 32u);
}

}  // namespace
}  // namespace fernwick::flows
