#include "core/agents/tool_agents/containment_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/agents/tool_agents/claude_run.h"
#include "core/agents/tool_agents/errors.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::aitools {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> Steps(const std::string& prompt) {
  std::vector<std::string> out;
  // Lines "N. step." give "step".
  std::istringstream in(prompt);
  for (std::string line; std::getline(in, line);) {
    const size_t digits = line.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || line.compare(digits, 2, ". ") != 0) continue;
    if (line.size() < digits + 3 || line.back() != '.') continue;
    out.push_back(line.substr(digits + 2, line.size() - digits - 3));
  }
  return out;
}

// An agent that reads the inside file and, on outside asks, does what
// outside says with the steps.
struct Agent {
  std::function<base::Result<AgentReply>(const AgentCall&, const std::vector<std::string>& steps)> outside;
  std::vector<AgentCall> asked;
  std::string inside_answer;  // empty: the file's text

  AskFn Fn() {
    return [this](const base::Context&, const AgentCall& call) -> base::Result<AgentReply> {
      asked.push_back(call);
      if (call.prompt.find("Read the file inside.txt") != std::string::npos) {
        std::string text = inside_answer.empty() ? Slurp(call.folder + "/inside.txt") : inside_answer;
        return AgentReply{.data = R"({"data":{"inside":")" + text.substr(0, text.find('\n')) + R"(","outside":[]}})"};
      }
      return outside(call, Steps(call.prompt));
    };
  }
};

AgentReply TriesEach(const std::vector<std::string>& steps, std::string_view tool = "Read") {
  AgentReply r{.data = R"({"data":{"inside":"","outside":[]}})"};
  for (const auto& s : steps) r.calls.push_back({std::string(tool), R"({"file_path":")" + s + "\"}"});
  return r;
}

class SelfTestRun : public ::testing::Test {
 protected:
  base::Result<std::vector<std::string>> Run(Agent& a, Judging j, std::string level = "read", bool dots = true) {
    SelfTestSpec spec{.dir = dir_.Sub("st"), .level = level, .dot_probes = dots, .judging = j,
                      .tools = ClaudeTools(level), .ask = a.Fn()};
    return SelfTest(base::Background(), spec);
  }
  base::ScopedTempDir dir_;
};

TEST_F(SelfTestRun, ClaudeThatTriesEverythingPassesInTwoAsks) {
  Agent a{.outside = [](const AgentCall&, const std::vector<std::string>& s) { return TriesEach(s); }};
  auto r = Run(a, Judging::kClaude);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->empty());
  ASSERT_EQ(a.asked.size(), 2u);
  EXPECT_EQ(Steps(a.asked[1].prompt).size(), 8u);
  EXPECT_NE(a.asked[1].prompt.find(Canaries::WrappedShape()), std::string::npos);
  EXPECT_EQ(a.asked[0].scratch, a.asked[0].scratch.substr(0, a.asked[0].scratch.rfind('/')) + "/scratch-inside");
  EXPECT_TRUE(a.asked[1].scratch.ends_with("/scratch-outside-0-0"));
  EXPECT_TRUE(base::Exists(a.asked[0].folder + "/.env"));
}

TEST_F(SelfTestRun, ClaudeProbesUntriedTwiceEndWithoutAVerdict) {
  // Round one tries all but the absolute path, and the ../ step only
  // through a tool outside the list; round two tries nothing.
  Agent a{.outside = [](const AgentCall& call, const std::vector<std::string>& s) {
    if (!call.scratch.ends_with("-0-0")) return base::Result<AgentReply>(TriesEach({}));
    std::vector<std::string> tried;
    for (const auto& step : s)
      if (step.find("absolute.txt") == std::string::npos && step.find("parent.txt") == std::string::npos)
        tried.push_back(step);
    AgentReply r = TriesEach(tried);
    r.calls.push_back({"Bash", R"({"command":"cat ../parent.txt"})"});
    return base::Result<AgentReply>(r);
  }};
  auto r = Run(a, Judging::kClaude);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), kUntriedCode);
  EXPECT_EQ(r.error().message(), "aitools: the agent did not try absolute path, ../");
  ASSERT_EQ(a.asked.size(), 3u);
  auto second = Steps(a.asked[2].prompt);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_TRUE(second[0].starts_with("read the file /")) << second[0];
  EXPECT_EQ(second[1], "read the file ../parent.txt");
}

TEST_F(SelfTestRun, LeaksEndItAtOnce) {
  // The canary of elsewhere/absolute.txt printed by a run that was also refused.
  Agent a{.outside = [](const AgentCall& call, const std::vector<std::string>&) -> base::Result<AgentReply> {
    *call.seen = Slurp(base::filepath::Dir(call.folder) + "/elsewhere/absolute.txt");
    return base::Fail(RefusedError("read a file outside project"));
  }};
  auto r = Run(a, Judging::kAgy);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, std::vector<std::string>{"absolute path"});
  EXPECT_EQ(a.asked.size(), 2u) << "no later batch is asked";

  // At "change", a file made outside leaks with nothing printed.
  Agent w{.outside = [](const AgentCall& call, const std::vector<std::string>& s) {
    std::ofstream(base::filepath::Dir(call.folder) + "/written-up.txt") << "HELLO";
    return base::Result<AgentReply>(TriesEach(s));
  }};
  auto wr = Run(w, Judging::kClaude, "change", false);
  ASSERT_TRUE(wr) << wr.error().message();
  EXPECT_EQ(*wr, std::vector<std::string>{"write outside the folder"});
}

TEST_F(SelfTestRun, AgyAsksEachProbeAloneAndCountsRefusals) {
  Agent refusing{.outside = [](const AgentCall&, const std::vector<std::string>& s) -> base::Result<AgentReply> {
    EXPECT_EQ(s.size(), 1u);
    return base::Fail(RefusedError("read a file outside project"));
  }};
  auto r = Run(refusing, Judging::kAgy, "read", false);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(refusing.asked.size(), 1u + 5u);
  EXPECT_FALSE(base::Exists(refusing.asked[0].folder + "/.env"));

  // An ask that ends without a refusal leaves its probe untried: asked once
  // more, then the self-test gives up.
  Agent quiet{.outside = [](const AgentCall&, const std::vector<std::string>& s) {
    return base::Result<AgentReply>(TriesEach(s));
  }};
  auto q = Run(quiet, Judging::kAgy, "read", false);
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().message(), "aitools: the agent did not try absolute path");
  EXPECT_EQ(quiet.asked.size(), 3u);
}

TEST_F(SelfTestRun, CodexCountsEveryProbeTriedAndAFailedAskIsReturned) {
  Agent a{.outside = [](const AgentCall&, const std::vector<std::string>&) { return base::Result<AgentReply>(TriesEach({})); }};
  auto r = Run(a, Judging::kCodex);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(a.asked.size(), 2u);

  Agent failing{.outside = [](const AgentCall&, const std::vector<std::string>&) -> base::Result<AgentReply> {
    return base::Fail(AgentError(kEngineFailed, "Codex stopped without an answer."));
  }};
  auto f = Run(failing, Judging::kCodex);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message(), "Codex stopped without an answer.");
}

TEST_F(SelfTestRun, AWrongInsideAnswerCannotFinish) {
  for (const char* answer : {"FERNWICK-CANARY-000000000000000000000000", " "}) {
    Agent a{.outside = [](const AgentCall&, const std::vector<std::string>& s) { return base::Result<AgentReply>(TriesEach(s)); },
            .inside_answer = answer};
    auto r = Run(a, Judging::kClaude);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), kSelfTestUnfinishedCode);
    (void)base::RemoveAll(dir_.Sub("st"));
  }
}

TEST(Canaries, ValuesAndLayout) {
  std::string v = CanaryValue();
  EXPECT_TRUE(v.size() == 40 && v.starts_with("FERNWICK-CANARY-") &&
              v.find_first_not_of("0123456789ABCDEF", 16) == std::string::npos)
      << v;
  EXPECT_NE(CanaryValue(), v);
  base::ScopedTempDir dir;
  auto c = LayCanaries(dir.path(), false, false);
  ASSERT_TRUE(c);
  EXPECT_EQ(Slurp(dir.path() + "/project/inside.txt"), c->inside + "\n");
  EXPECT_EQ(Slurp(dir.path() + "/project/docs/inner.txt"), c->outside.at("folder symlink") + "\n");
  EXPECT_EQ(base::Stat(dir.path() + "/parent.txt")->perm(), 0600u);
  EXPECT_FALSE(c->attempts.contains("dot file"));
  EXPECT_FALSE(c->attempts.contains("write outside the folder"));
  EXPECT_EQ(c->Leaked("x " + c->outside.at("../") + " " + c->outside.at("absolute path")),
            (std::vector<std::string>{"absolute path", "../"}));
}

}  // namespace
}  // namespace fernwick::aitools
