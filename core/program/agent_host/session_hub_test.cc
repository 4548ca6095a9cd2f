#include "core/program/agent_host/session_hub.h"

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/json/reader.h"

namespace fernwick::flows {
namespace {

using namespace std::chrono_literals;

class HubTest : public ::testing::Test {
 protected:
  bool Allow(const std::string& key) {
    std::lock_guard lk(hub_.mu);
    return AllowSendLocked(hub_, key);
  }
  base::ScopedTempDir config_;
  base::FakeClock clock_;
  AgentSessionHub hub_{config_.path(), config_.path(), &clock_};
};

TEST_F(HubTest, ThreeSendsPerFileInTenSeconds) {
  EXPECT_TRUE(Allow("/a.html"));
  clock_.Advance(1s);
  EXPECT_TRUE(Allow("/a.html"));
  clock_.Advance(1s);
  EXPECT_TRUE(Allow("/a.html"));
  EXPECT_FALSE(Allow("/a.html"));
  EXPECT_TRUE(Allow("/b.html"));  // another file is its own count
  clock_.Advance(8s);             // exactly 10 s after the first
  EXPECT_TRUE(Allow("/a.html"));
  EXPECT_FALSE(Allow("/a.html"));  // a refused send is not counted, the two others still are
}

TEST_F(HubTest, TenSendsOverAllFilesInTenSeconds) {
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(Allow("/f" + std::to_string(i))) << i;
  EXPECT_FALSE(Allow("/f10"));
  clock_.Advance(10s);
  EXPECT_TRUE(Allow("/f10"));
}

TEST_F(HubTest, TwentySendsPerFileInTenMinutes) {
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(Allow("/a.html")) << i;
    clock_.Advance(11s);
  }
  EXPECT_FALSE(Allow("/a.html"));
  clock_.Advance(600s - 20 * 11s + 11s);  // the first falls out of the window
  EXPECT_TRUE(Allow("/a.html"));
}

TEST_F(HubTest, ActivityLinesAndQuoting) {
  NoteAgentActivity(hub_, "/d/it's.html", "claude", "answers", "message", "");
  NoteAgentActivity(hub_, "/d/b.html", "agy", "turn", "", "relay_failed");
  auto text = base::ReadFile(config_.path() + "/agent/activity.jsonl");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"({"at":"2024-01-02T03:04:05Z","file":"it's.html","kind":"claude","mode":"notify","action":"answers","via":"message","ok":true})"
            "\n"
            R"({"at":"2024-01-02T03:04:05Z","file":"b.html","kind":"agy","mode":"turn","action":"turn","via":"","ok":false,"code":"relay_failed"})"
            "\n");
  EXPECT_EQ(base::Stat(config_.path() + "/agent/activity.jsonl")->perm(), 0600u);
  EXPECT_EQ(ShellQuote("/d/it's.html"), "'/d/it'\\''s.html'");
}

}  // namespace
}  // namespace fernwick::flows
