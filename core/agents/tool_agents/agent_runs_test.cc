// The three agent runs over small shell programs that print what the real
// ones print.
#include <gtest/gtest.h>

#include <fstream>

#include "core/agents/tool_agents/agy_run.h"
#include "core/agents/tool_agents/claude_run.h"
#include "core/agents/tool_agents/codex_run.h"
#include "core/agents/tool_agents/errors.h"
#include "core/agents/tool_agents/programs.h"
#include "lib/base/file_util.h"

namespace fernwick::aitools {
namespace {

class AgentRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.Sub("proj");
    scratch_ = dir_.Sub("scratch");
    ASSERT_TRUE(base::MkdirAll(folder_));
    ASSERT_TRUE(base::MkdirAll(scratch_));
    ASSERT_TRUE(base::MkdirAll(dir_.Sub("home/.codex")));
    ASSERT_TRUE(base::WriteFile(dir_.Sub("home/.codex/auth.json"), "{}"));
  }
  // A program printing body (a shell script's lines).
  std::string Program(const std::string& name, const std::string& body) {
    std::string path = dir_.Sub(name);
    EXPECT_TRUE(base::WriteFile(path, "#!/bin/sh\n" + body + "\n", 0755));
    return path;
  }
  AgentCall Call(std::string prompt = "question") const {
    return AgentCall{.folder = folder_, .prompt = std::move(prompt), .schema = "{}", .level = "read",
                     .scratch = scratch_};
  }
  std::string Code(const base::Error& e) { return e.code() + ": " + e.message(); }

  base::ScopedTempDir dir_;
  std::string folder_, scratch_;
  std::vector<std::string> env_ = {"PATH=/usr/bin:/bin"};
};

TEST_F(AgentRuns, ClaudeStopsAtAnUnknownToolOrAnMCPServer) {
  struct Case {
    const char* init;
    const char* want;
  } cases[] = {
      {R"({"type":"system","subtype":"init","tools":["Read","Bash"]})", "the tool Bash"},
      {R"({"type":"system","subtype":"init","tools":["Read"],"mcp_servers":[{"name":"x"}]})", "an MCP server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    std::string p = Program("claude", std::string("cat >/dev/null; printf '%s\\n' '") + c.init +
                                          "'; printf '%s\\n' '{\"type\":\"result\",\"structured_output\":{\"data\":\"x\"}}'");
    auto r = RunClaude(base::Background(), p, env_, "t", Call());
    ASSERT_FALSE(r);
    EXPECT_EQ(Code(r.error()), std::string("engine_unsupported: This Claude Code started with ") + c.want +
                                   ", which this Fernwick does not know, so Fernwick stopped it before it read "
                                   "anything. Fernwick needs an update to work with this Claude Code.");
  }
}

TEST_F(AgentRuns, ClaudeAnswersAndFailures) {
  std::string fenced = Program("claude", R"(cat >/dev/null
printf '%s\n' '{"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","input":{"file_path":"a.md"}}]}}'
printf '%s\n' '{"type":"result","structured_output":null,"result":"Done:\n```json\n{\"data\":\"a\"}\n```"}')");
  auto r = RunClaude(base::Background(), fenced, env_, "t", Call());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->data, R"({"data":"a"})");
  ASSERT_EQ(r->calls.size(), 1u);
  EXPECT_EQ(r->calls[0].name, "Read");
  EXPECT_EQ(r->calls[0].input, R"({"file_path":"a.md"})");

  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      {R"(printf '%s\n' '{"type":"result","is_error":true,"api_error_status":401}')", "signin_refused: aitools: the agent's sign-in was refused"},
      {R"(printf '%s\n' '{"type":"result","is_error":true,"result":"Prompt is too long"}')",
       "too_large: This question and folder are more than Claude Code's model can take at once. Ask about a smaller "
       "part of the folder."},
      {R"(printf '%s\n' '{"type":"result","is_error":true,"subtype":"error_max_turns"}')",
       "engine_failed: Claude Code could not answer: error_max_turns"},
      {R"(echo oops >&2; exit 3)", "engine_failed: Claude Code stopped without an answer. It said: oops"},
      {R"(printf '%s\n' '{"type":"result","result":"no json"}')",
       "result_invalid: Claude Code's answer was not the JSON the page asked for."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto f = RunClaude(base::Background(), Program("claude", std::string("cat >/dev/null\n") + c.body), env_, "t",
                       Call());
    ASSERT_FALSE(f);
    EXPECT_EQ(Code(f.error()), c.want);
  }
}

TEST_F(AgentRuns, CodexTooLongAndStopped) {
  auto r = RunCodex(base::Background(), Program("codex", "cat >/dev/null; echo 'error: context_length_exceeded'; exit 1"),
                    env_, dir_.Sub("home"), Call());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), kTooLargeCode);
  auto s = RunCodex(base::Background(), Program("codex", "cat >/dev/null; echo broken >&2; exit 1"), env_,
                    dir_.Sub("home"), Call());
  ASSERT_FALSE(s);
  EXPECT_EQ(Code(s.error()), "engine_failed: Codex stopped without an answer. It said: broken");
  EXPECT_EQ(*base::ReadFile(scratch_ + "/codex-home/config.toml"),
            "default_permissions = \"folder-read\"\n\n[permissions.folder-read.filesystem]\n\":minimal\" = \"read\"\n\n"
            "[permissions.folder-read.filesystem.\":workspace_roots\"]\n\".\" = \"read\"\n\"**/.*\" = \"none\"\n"
            "\"**/.*/**\" = \"none\"\n\n[permissions.folder-read.network]\nenabled = false\n");
}

TEST_F(AgentRuns, AgyLimitsBeforeAnythingIsCopied) {
  std::string agy = Program("agy", R"(printf '%s\n' '{"status":"SUCCESS","structured_output":{"data":"v"}}')");
  auto over = RunAgy(base::Background(), agy, env_, dir_.Sub("home"), Call(std::string(kAgyPromptLimit + 1, 'p')));
  ASSERT_FALSE(over);
  EXPECT_EQ(Code(over.error()), "too_large: This request is too long for Gemini (agy). Ask about a smaller part of "
                                "the folder, or choose another agent.");
  auto at = RunAgy(base::Background(), agy, env_, dir_.Sub("home"), Call(std::string(kAgyPromptLimit, 'p')));
  ASSERT_TRUE(at) << at.error().message();
  EXPECT_EQ(at->data, R"({"data":"v"})");
  EXPECT_FALSE(base::Exists(scratch_ + "/view"));

  AgentCall comma = Call();
  comma.folder = dir_.Sub("a,b");
  ASSERT_TRUE(base::MkdirAll(comma.folder));
  auto c = RunAgy(base::Background(), agy, env_, dir_.Sub("home"), comma);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().code(), kEngineUnsupported);

  auto refused = RunAgy(base::Background(),
                        Program("agy", R"(echo 'tool call required the "command" permission' >&2; exit 1)"), env_,
                        dir_.Sub("home"), Call());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(IsRefused(refused.error()));
  EXPECT_TRUE(refused.error().message().starts_with("The agent tried to run a command, so it was stopped"));
}

TEST(AgySettings, AllowsTheViewAlone) {
  EXPECT_EQ(AgySettings("/s/view/proj//"),
            R"j({"allowNonWorkspaceAccess":false,"permissions":{"allow":["read_file(/s/view/proj/**)"],"deny":[)j"
            R"j("command(*)","write_file(*)","edit_file(*)","search_web(*)","read_url_content(*)","open_browser_url(*)",)j"
            R"j("browser(*)","execute_browser_javascript(*)","call_mcp_tool(*)","invoke_subagent(*)","define_subagent(*)",)j"
            R"j("manage_subagents(*)","swarm(*)","schedule(*)","send_message(*)","run_workflow(*)","manage_task(*)"]},)j"
            R"j("trustedWorkspaces":[]})j");
}

TEST(Programs, FindAndVersion) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(base::MkdirAll(dir.Sub("bin")));
  ASSERT_TRUE(base::MkdirAll(dir.Sub("real")));
  ASSERT_TRUE(base::WriteFile(dir.Sub("real/claude"), "#!/bin/sh\nprintf '\\n\\n  2.1.3 (Claude Code)  \\nmore\\n'\n", 0755));
  ASSERT_TRUE(base::Symlink(dir.Sub("real/claude"), dir.Sub("bin/claude")));
  ASSERT_TRUE(base::WriteFile(dir.Sub("bin/codex"), "x", 0644));
  ASSERT_TRUE(base::MkdirAll(dir.Sub("bin/agy")));
  std::vector<std::string> env = {"PATH=.:relative::" + dir.Sub("bin")};
  EXPECT_EQ(FindProgram("claude", env).value_or(""), dir.Sub("real/claude"));
  EXPECT_FALSE(FindProgram("codex", env));
  EXPECT_FALSE(FindProgram("agy", env));
  EXPECT_EQ(EnvValue({"PATHX=1", "PATH=a=b"}, "PATH"), "a=b");
  auto v = ProbeVersion(base::Background(), dir.Sub("real/claude"), env, dir.path());
  EXPECT_EQ(v.value_or("?"), "2.1.3 (Claude Code)");
  ASSERT_TRUE(base::WriteFile(dir.Sub("real/long"), "#!/bin/sh\nprintf '%0250d\\n' 0\n", 0755));
  auto l = ProbeVersion(base::Background(), dir.Sub("real/long"), env, dir.path());
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().message(), "long --version printed no version");
}

}  // namespace
}  // namespace fernwick::aitools
