// Page tools made by an agent: the reply read as one tool, and a run
// through a stand-in Claude Code that shows what it was handed.
#include <gtest/gtest.h>

#include "core/agents/ai_edit/error.h"
#include "core/agents/ai_edit/tool.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::aiedit {
namespace {

constexpr char kArtifact[] =
    R"({"title":"T","html":"<b>x</b>","css":"","javascript":"","fallbackHtml":"<p>T</p>","summary":"s"})";

TEST(ToolReply, OneToolOnly) {
  const std::string tool = std::string(R"({"artifact": )") + kArtifact + R"(, "state": {"n": 1.50}})";
  struct Case {
    std::string reply, artifact, state, code, error;
  } cases[] = {
      {tool, kArtifact, R"({"n": 1.50})", "", ""},
      {"```json\n" + tool + "\n```", kArtifact, R"({"n": 1.50})", "", ""},
      {"  ", "", "", "incomplete", "the model produced no reply"},
      {"```\n```", "", "", "incomplete", "the model produced no reply"},
      {"Here it is: " + tool, "", "", "invalid_reply", "the model's reply is not a tool"},
      {R"({"artifact": {}, "state": {}, "extra": 1})", "", "", "invalid_reply", "the model's reply is not a tool"},
      {R"({"artifact": {}, "artifact": {}})", "", "", "invalid_reply", "the model's reply is not a tool"},
      {R"({"artifact": {}, "state": {}})", "", "", "invalid_reply",
       "The tool artifact must have exactly title, html, css, javascript, fallbackHtml and summary."},
      {std::string(R"({"artifact": )") + kArtifact + R"(, "state": []})", "", "", "invalid_reply",
       "The tool state must be a JSON object."},
  };
  for (const auto& c : cases) {
    auto r = ParseToolReply(c.reply);
    if (c.code.empty()) {
      ASSERT_TRUE(r) << c.reply << ": " << r.error().message();
      EXPECT_EQ(r->first, c.artifact);
      EXPECT_EQ(r->second, c.state);
    } else {
      ASSERT_FALSE(r) << c.reply;
      EXPECT_EQ(r.error().code(), c.code) << c.reply;
      EXPECT_EQ(r.error().message(), c.error) << c.reply;
    }
  }
}

// codex is asked for (not installed) and claude stands in: the status says
// so, claude gets the system prompt as a file and the turn on its input.
TEST(ToolRun, ClaudeStandsInAndAnswersOneTool) {
  base::ScopedTempDir bin;
  const std::string seen = bin.Sub("seen.txt");
  ASSERT_TRUE(base::WriteFile(bin.Sub("claude"), R"(#!/bin/sh
turn=$(cat)
while [ $# -gt 0 ]; do [ "$1" = --system-prompt-file ] && sys=$(cat "$2"); shift; done
printf '%s\n%s\n' "$sys" "$turn" > )" + seen + R"(
echo '{"type":"system","subtype":"init","model":"opus-t"}'
echo '{"type":"result","subtype":"success","result":"{\"artifact\":)" +
                                                     base::ReplaceAll(kArtifact, "\"", "\\\"") + R"(,\"state\":{}}"}'
)", 0755));
  ToolRequest req{"00000000-0000-4000-8000-000000000000", "a <b> & c", R"({"k":"<v>"})", ""};
  std::vector<std::string> status;
  ToolRunOptions o;
  o.default_engine = "codex";
  o.env = {"PATH=/usr/bin:/bin:" + bin.path()};
  o.status = [&](const std::string& s) { status.push_back(s); };
  o.system_prompt = "make tools";
  auto r = RunTool(base::Background(), req, o);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->artifact, kArtifact);
  EXPECT_EQ(r->state, "{}");
  EXPECT_EQ(r->model, "opus-t");
  EXPECT_EQ(status, (std::vector<std::string>{"Codex isn't installed, making your tool with Claude Code",
                                              "Making your tool with Claude Code"}));
  EXPECT_EQ(*base::ReadFile(seen),
            "make tools\n"
            R"({"prompt":"a \u003cb\u003e \u0026 c","context":{"k":"\u003cv\u003e"},"current":null})"
            "\n");
}

}  // namespace
}  // namespace fernwick::aiedit
