#include "core/agents/conversations/transport.h"

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::sessions {
namespace {

namespace fp = base::filepath;

constexpr const char* kID = "0a1b2c3d-0000-4000-8000-00000000000a";
constexpr const char* kClaudeOK =
    R"({"type":"user","message":{"content":[{"type":"tool_result","content":[{"type":"text","text":"{\"success\": true}"}]}]}})";

// A transport over fake programs in a temporary folder: each logs its
// arguments (one a line, then "--") and its standard input, and prints
// what the test gave it.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.work_dir = tmp_.Sub("relay");
    t_.home = tmp_.Sub("home");
    t_.base_env = std::vector<std::string>{"PATH=" + tmp_.Sub("bin") + ":/usr/bin:/bin", "CLAUDECODE=1"};
    ASSERT_TRUE(base::MkdirAll(t_.home));
    t_.clock = &clock_;
    t_.check_pid = [this](int64_t, int64_t) { return alive_; };
  }
  void Program(const std::string& name, const std::string& out, int exit_code = 0) {
    ASSERT_TRUE(base::MkdirAll(tmp_.Sub("bin")));
    ASSERT_TRUE(base::WriteFile(tmp_.Sub(name + ".out"), out));
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> " + tmp_.Sub("args") +
                         "; done\necho -- >> " + tmp_.Sub("args") + "\ncat >> " + tmp_.Sub("stdin") + "\ncat " +
                         tmp_.Sub(name + ".out") + "\nexit " + std::to_string(exit_code) + "\n";
    ASSERT_TRUE(base::WriteFile(fp::Join(tmp_.Sub("bin"), name), script, 0755));
  }
  std::string Args() { return base::ReadFile(tmp_.Sub("args")).value_or(""); }
  std::string Stdin() { return base::ReadFile(tmp_.Sub("stdin")).value_or(""); }
  static Session Claude(bool live, bool resumable) {
    Session s;
    s.kind = "claude";
    s.id = kID;
    s.live = live;
    s.resumable = resumable;
    s.busy = true;
    s.pid = 42;
    if (live) s.socket = "/tmp/fw-none/s.sock";
    return s;
  }
  static Session Agy(bool live, bool resumable) {
    Session s;
    s.kind = "agy";
    s.id = kID;
    s.live = live;
    s.resumable = resumable;
    return s;
  }

  base::ScopedTempDir tmp_;
  base::FakeClock clock_;
  bool alive_ = true;
  CLITransport t_;
};

TEST_F(TransportTest, ClaudeRelayPassesTheMessageThroughSendMessageOnly) {
  Program("claude", std::string(kClaudeOK) + "\n");
  auto d = t_.Deliver(base::Background(), Claude(true, false), "hello 'there'");
  ASSERT_TRUE(d) << d.error().code;
  EXPECT_EQ(d->via, "message");
  EXPECT_EQ(d->target, "Claude Code");
  EXPECT_TRUE(d->busy);
  EXPECT_EQ(Args(),
            "-p\n--model\nhaiku\n--dangerously-skip-permissions\n--tools\nSendMessage\n--strict-mcp-config\n"
            "--no-session-persistence\n--output-format\nstream-json\n--verbose\n--\n");
  EXPECT_EQ(Stdin(),
            "Call the SendMessage tool exactly once with to=\"uds:/tmp/fw-none/s.sock\" and message set to the text "
            "between the markers, copied verbatim. Do nothing else.\n<<<\nhello 'there'\n>>>");
  EXPECT_TRUE(base::IsDir(t_.work_dir));
}

TEST_F(TransportTest, ClaudeRelayThatReportsNoSuccessFails) {
  Program("claude", R"({"type":"user","message":{"content":[{"type":"tool_result","content":"{\"success\":false}"}]}})");
  auto d = t_.Deliver(base::Background(), Claude(true, true), "m");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().code, kRelayFailed);  // its process lives: no resume
  EXPECT_EQ(d.error().message, kRelayFailedText);
}

TEST_F(TransportTest, StoppedClaudeIsResumedWithItsOwnPermissionChecksOncePerCooldown) {
  Program("claude", "");
  auto d = t_.Deliver(base::Background(), Claude(false, true), "the message");
  ASSERT_TRUE(d) << d.error().code;
  EXPECT_EQ(d->via, "resume");
  EXPECT_FALSE(d->busy);
  EXPECT_EQ(Args(), "--bg\n--resume\n" + std::string(kID) + "\n--permission-mode\nacceptEdits\nthe message\n--\n");
  EXPECT_FALSE(base::Contains(Args(), "dangerously"));

  auto again = t_.Deliver(base::Background(), Claude(false, true), "m");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, kResumeCooldown);
  EXPECT_EQ(again.error().message, kResumeCooldownText);
  clock_.Advance(std::chrono::seconds(121));
  EXPECT_TRUE(t_.Deliver(base::Background(), Claude(false, true), "m"));
}

TEST_F(TransportTest, FailedResumeMayBeTriedAgainAtOnce) {
  Program("claude", "", 1);
  for (int i = 0; i < 2; ++i) {
    auto d = t_.Deliver(base::Background(), Claude(false, true), "m");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().code, kResumeFailed);
  }
}

TEST_F(TransportTest, RefusalsBeforeAnyRun) {
  Session upper = Claude(true, true);
  upper.id = "0A1B2C3D-0000-4000-8000-00000000000A";
  Session no_socket = Claude(true, true);
  no_socket.socket.clear();
  Session other = Claude(true, true);
  other.kind = "codex";
  struct Case {
    Session s;
    std::string_view code;
  } cases[] = {{upper, kNotLive}, {no_socket, kRelayFailed}, {other, kNotLive}, {Claude(false, false), kNotLive}};
  Program("claude", kClaudeOK);
  for (const Case& c : cases) {
    auto d = t_.Deliver(base::Background(), c.s, "m");
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().code, c.code) << c.s.id << c.s.kind;
  }
  EXPECT_EQ(Args(), "");
}

TEST_F(TransportTest, MissingProgramIsEngineMissing) {
  auto d = t_.Deliver(base::Background(), Claude(true, false), "m");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().code, kEngineMissing);
  EXPECT_EQ(d.error().message, kEngineMissingText);
}

TEST_F(TransportTest, AgyRelayRunsWithSettingsThatAllowSendMessageAlone) {
  Program("agy", R"({"event":"step_update","step_update":{"step_type":"tool","tool_name":"send_message","status":"DONE","tool_info":{"output":"Message sent to x"}}})");
  auto d = t_.Deliver(base::Background(), Agy(false, false), "hi");
  ASSERT_TRUE(d) << d.error().code;
  EXPECT_EQ(d->target, "Antigravity");
  EXPECT_EQ(d->via, "message");
  std::vector<std::string> args = base::Split(Args(), "\n");
  ASSERT_GE(args.size(), 9u);
  EXPECT_EQ(args[0], "--model");
  EXPECT_EQ(args[1], "gemini-4-hydrogen-low");
  EXPECT_EQ(args[2], "--settings");
  auto settings = json::Read(args[3]);
  ASSERT_TRUE(settings);
  const json::Value* perms = settings->object().Find("permissions");
  ASSERT_NE(perms, nullptr);
  const json::Array& allow = perms->object().Find("allow")->array();
  ASSERT_EQ(allow.size(), 1u);
  EXPECT_EQ(allow[0].string(), "send_message(*)");
  bool denies_commands = false, denies_send = false;
  for (const json::Value& v : perms->object().Find("deny")->array()) {
    denies_commands |= v.string() == "command(*)";
    denies_send |= v.string() == "send_message(*)";
  }
  EXPECT_TRUE(denies_commands);
  EXPECT_FALSE(denies_send);
  EXPECT_FALSE(base::Contains(Args(), "dangerously"));
  EXPECT_TRUE(base::Contains(Args(), "Recipient=\"" + std::string(kID) + "\""));
}

TEST_F(TransportTest, AgyNotFoundResumesOnlyOnceItsLockIsLetGo) {
  Program("agy", R"({"event":"step_update","step_update":{"step_type":"tool","tool_name":"send_message","state":"ERROR","tool_info":{"error":{"message":"Conversation NOT FOUND"}}}})");
  bool held = true;
  t_.is_agy_live = [&](const std::string&) { return held; };
  std::vector<std::string> started;
  t_.start_detached = [&](const base::ProcessOptions& o) -> base::Status {
    started = o.argv;
    return {};
  };
  auto d = t_.Deliver(base::Background(), Agy(true, true), "msg");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().code, kRelayFailed);
  EXPECT_TRUE(started.empty());
  held = false;
  d = t_.Deliver(base::Background(), Agy(true, true), "msg");
  ASSERT_TRUE(d) << d.error().code;
  EXPECT_EQ(d->via, "resume");
  EXPECT_EQ(started, (std::vector<std::string>{"agy", "--conversation", kID, "-p", "msg"}));
}

TEST(ScrubEnvTest, DropsAgentVariablesAndPutsLocalBinFirst) {
  std::vector<std::string> in = {"CLAUDECODE=1", "CLAUDE_CODE_ENTRYPOINT=cli", "CMUX_SOCKET=x", "CLAUDE_CODE=1",
                                 "ODD", "FERNWICK_WIRE_TOKEN=t", "path=/usr/bin:/opt/homebrew/bin", "LANG=C"};
  EXPECT_EQ(ScrubEnv(in, "/Users/a"),
            (std::vector<std::string>{"CLAUDE_CODE=1", "ODD", "LANG=C", "PATH=/Users/a/.local/bin:/usr/bin:/opt/homebrew/bin",
                                      "RUNLOFT_IGNORE=1", "DISABLE_AUTOUPDATER=1", "AGY_CLI_DISABLE_AUTO_UPDATE=true"}));
  EXPECT_EQ(ScrubEnv({"PATH=/bin"}, "")[0], "PATH=/opt/homebrew/bin:/bin");
}

TEST(RelayOutputTest, ClaudeToolResults) {
  struct Case {
    std::string out;
    bool ok;
  } cases[] = {
      {kClaudeOK, true},
      {R"({"type":"user","message":{"content":[{"type":"tool_result","text":"{\"success\" :  true}"}]}})", true},
      {R"({"type":"assistant","message":{"content":[{"type":"tool_result","text":"{\"success\":true}"}]}})", false},
      {R"({"type":"user","message":{"content":[{"type":"text","text":"{\"success\":true}"}]}})", false},
      {R"({"type":"user","message":{"content":[{"type":"tool_result","content":"success: true"}]}})", false},
      {"garbage\n\n" + std::string(kClaudeOK), true},
  };
  for (const Case& c : cases) EXPECT_EQ(ClaudeSendSucceeded(c.out), c.ok) << c.out;
}

}  // namespace
}  // namespace fernwick::sessions
