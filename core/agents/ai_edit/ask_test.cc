#include "core/agents/ai_edit/ask.h"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "core/agents/ai_edit/error.h"
#include "lib/base/file_util.h"

namespace fernwick::aiedit {
namespace {

using namespace std::chrono_literals;

TEST(Ask, TestModeAnswersTheMessageOrWaitsForTheEnd) {
  AskOptions o{.mock = true};
  std::vector<std::string> pieces;
  auto answered =
      Ask(base::Background(), "system", "  hello world ", [&](std::string_view p) { pieces.emplace_back(p); }, o);
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->answer, "mock answer: hello world");
  EXPECT_EQ(pieces, (std::vector<std::string>{"mock ", "answer: ", "hello ", "world"}));
  EXPECT_EQ(answered->engine, "claude");
  EXPECT_EQ(answered->model, "mock");

  base::Context ctx = base::WithCancel(base::Background());
  std::thread stopper([ctx] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  auto hung = Ask(ctx, "system", "a clock [mock:hang]", nullptr, o);
  stopper.join();
  ASSERT_FALSE(hung);
  EXPECT_TRUE(hung.error().Is(base::kCanceled));
}

class Ready : public ::testing::Test {
 protected:
  // A PATH holding an executable for each name.
  std::vector<std::string> EnvWith(std::initializer_list<const char*> programs) {
    for (const char* p : programs) {
      std::string file = dir_.Sub(p);
      EXPECT_TRUE(base::WriteFile(file, "#!/bin/sh\n", 0755));
    }
    return {"HOME=/nowhere", "PATH=" + dir_.path()};
  }
  base::ScopedTempDir dir_;
};

// Only the configured agent answers (empty is claude); nobody stands in.
TEST_F(Ready, OnlyTheConfiguredAgentAnswers) {
  struct Case {
    std::string choice;
    std::vector<const char*> installed;
    std::map<std::string, std::vector<std::string>> custom;
    bool allow_generic;
    std::string agent;
    bool ready, generic;
  } cases[] = {
      {"", {}, {}, false, "", false, false},
      {"", {"claude"}, {}, false, "claude", true, false},
      {"", {"codex"}, {}, false, "", false, false},
      {"Codex", {"agy", "codex"}, {}, false, "codex", true, false},
      {"Claude", {"codex"}, {}, false, "", false, false},
      {"fable", {"claude"}, {}, false, "fable", true, false},
      {"mine", {"mytool"}, {{"mine", {"mytool", "--ask"}}}, false, "", false, false},
      {"mine", {"mytool"}, {{"mine", {"mytool", "--ask"}}}, true, "mine", true, true},
      {"gemini", {"claude", "agy"}, {}, false, "", false, false},
  };
  for (const Case& c : cases) {
    base::ScopedTempDir dir;
    std::vector<std::string> env = {"PATH=" + dir.path()};
    for (const char* p : c.installed) ASSERT_TRUE(base::WriteFile(dir.Sub(p), "#!/bin/sh\n", 0755));
    Readiness r = AskReady(AskOptions{.default_engine = c.choice, .engines = c.custom, .env = env,
                                      .allow_generic = c.allow_generic});
    EXPECT_EQ(r.agent, c.agent) << c.choice;
    EXPECT_EQ(r.ready, c.ready) << c.choice;
    EXPECT_EQ(r.generic, c.generic) << c.choice;
  }
}

TEST_F(Ready, AnAskOutsideTestModeSaysWhyNoAgentAnswers) {
  struct Refused {
    std::string engine;
    std::map<std::string, std::vector<std::string>> custom;
    std::string code, text;
  } refused[] = {
      {"gemini", {}, "unknown_engine", "default engine \"gemini\" is not configured"},
      {"mine", {{"mine", {"mytool"}}}, "engine_unsupported", "Ask AI uses Claude Code, Codex or Gemini (agy)"},
  };
  for (const Refused& c : refused) {
    auto r = Ask(base::Background(), "s", "m", nullptr,
                 AskOptions{.default_engine = c.engine, .engines = c.custom, .env = EnvWith({"claude", "mytool"})});
    ASSERT_FALSE(r) << c.engine;
    EXPECT_TRUE(r.error().Is(c.code)) << c.engine << ": " << r.error().message();
    EXPECT_EQ(r.error().message(), c.text);
  }

  auto missing = Ask(base::Background(), "s", "m", nullptr, AskOptions{.default_engine = "codex", .env = EnvWith({})});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kEngineUnavailable));
  EXPECT_NE(missing.error().message().find("@codex isn't available"), std::string::npos) << missing.error().message();
  // An installed codex that writes no answer.
  auto silent =
      Ask(base::Background(), "s", "m", nullptr, AskOptions{.default_engine = "codex", .env = EnvWith({"codex"})});
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message(), "codex produced no reply");
}

// The agent answers: Claude Code gets the system text as a file of its own
// and the question on its input; the text comes back as it streams.
TEST_F(Ready, ClaudeAnswersAnAsk) {
  std::string script = dir_.Sub("claude");
  ASSERT_TRUE(base::WriteFile(script, R"(#!/bin/sh
q=$(cat)
while [ $# -gt 0 ]; do [ "$1" = --system-prompt-file ] && sys=$(cat "$2"); shift; done
echo '{"type":"system","subtype":"init","model":"claude-x"}'
echo '{"type":"stream_event","event":{"delta":{"type":"text_delta","text":"an "}}}'
echo "{\"type\":\"result\",\"subtype\":\"success\",\"result\":\"$sys/$q/$CLAUDE_CODE_SAFE_MODE\"}"
)", 0755));
  std::vector<std::string> pieces;
  auto r = Ask(base::Background(), "rules", "why", [&](std::string_view p) { pieces.emplace_back(p); },
               AskOptions{.default_engine = "claude", .env = {"PATH=/usr/bin:/bin:" + dir_.path()}});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->answer, "rules/why/1");
  EXPECT_EQ(r->engine, "claude");
  EXPECT_EQ(r->model, "claude-x");
  EXPECT_EQ(pieces, std::vector<std::string>{"an "});
}

}  // namespace
}  // namespace fernwick::aiedit
