#include "core/agents/tool_agents/reply_text.h"

#include <gtest/gtest.h>

#include "core/agents/tool_agents/errors.h"

namespace fernwick::aitools {
namespace {

TEST(JsonObject, FindsTheAnswerObject) {
  struct Case {
    const char* text;
    const char* want;  // nullptr: none
  } cases[] = {
      {R"(  {"data":1}  )", R"({"data":1})"},
      {"Here it is:\n```json\n{\"data\":\"a\"}\n```\nThanks.", R"({"data":"a"})"},
      {"```{\"data\":2}```", R"({"data":2})"},
      {R"(words {"data":3} more words)", R"({"data":3})"},
      {R"({"a":1} and then {"b":2})", nullptr},
      {"[1,2]", nullptr},
      {"no json here", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = JsonObject(c.text);
    if (c.want)
      EXPECT_EQ(got.value_or("none"), c.want);
    else
      EXPECT_FALSE(got) << *got;
  }
}

TEST(ReplyText, TailAndTooLong) {
  EXPECT_EQ(Tail("  short \n"), "short");
  EXPECT_EQ(Tail(std::string(290, 'a') + std::string(20, 'b'), 300), "…" + std::string(280, 'a') + std::string(20, 'b'));
  EXPECT_TRUE(TooLong("Error: Prompt is too long"));
  EXPECT_TRUE(TooLong("code: context_length_exceeded"));
  EXPECT_TRUE(TooLong("ContextWindowExceeded"));
  EXPECT_FALSE(TooLong("rate limited"));
}

TEST(Errors, NamesAndRefusals) {
  EXPECT_EQ(DisplayName("claude"), "Claude Code");
  EXPECT_EQ(DisplayName("codex"), "Codex");
  EXPECT_EQ(DisplayName("agy"), "Gemini (agy)");
  EXPECT_EQ(DisplayName("aider"), "aider");
  base::Error r = RefusedError("run a command");
  EXPECT_EQ(r.code(), kEngineFailed);
  EXPECT_TRUE(IsRefused(r));
  EXPECT_FALSE(IsRefused(AgentError(kEngineFailed, "Gemini (agy) could not answer: no")));
}

}  // namespace
}  // namespace fernwick::aitools
