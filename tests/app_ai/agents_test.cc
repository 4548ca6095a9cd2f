// Asks that work in a folder: the agent runs as a child of the window's own
// --app-worker, never of the core; its end, a cancel, a worker that never
// answers the kill, a folder too big to copy for agy, and nothing left
// holding the run's marker afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lib/json/writer.h"
#include "tests/app_ai/app_ai_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kSite[] = "ccccccccccccccc1";

class FolderAsks : public ::testing::Test {
 protected:
  void Launch(const std::string& extra_config = "") {
    core_ = std::make_unique<AICore>(std::vector<AIApp>{{kSite, "Site", AppPage("Site", R"("files")")}},
                                     std::vector<std::string>{"claude", "agy"}, "{}", extra_config);
    folder_ = core_->f.home + "/Projects/site";
    fs::create_directories(folder_);
    std::ofstream(folder_ + "/index.html") << "<p>home</p>";
    // Claude Code's sign-in, good for a day.
    fs::create_directories(core_->f.home + "/.claude");
    const auto expires = std::chrono::duration_cast<std::chrono::milliseconds>(
        (std::chrono::system_clock::now() + std::chrono::hours(24)).time_since_epoch());
    std::ofstream(core_->f.home + "/.claude/.credentials.json")
        << R"({"claudeAiOauth":{"accessToken":"tok-1","expiresAt":)" << expires.count() << "}}";
    ASSERT_TRUE(core_->Start()) << core_->app->Stderr();
    w_ = core_->Open(kSite);
    ASSERT_NE(w_, nullptr);
    handle_ = core_->PickFolder(*w_, "1.1", folder_);
    ASSERT_EQ(handle_.size(), 32u);
  }
  std::string FolderAsk(const std::string& prompt = "what is here?") {
    return fmt::format(R"({{"prompt":"{}","read":{{"folder":"{}"}}}})", prompt, handle_);
  }
  // The agents' latest call of the ask itself (not a self-test), if logged.
  json::Value AskCall() {
    json::Value last;
    for (const json::Value& c : core_->AgentCalls()) {
      if (c["aitools"].BoolOr(false) && std::string(c["prompt"].StringOr("")).find("## Question") != std::string::npos)
        last = c;
    }
    return last;
  }

  std::unique_ptr<AICore> core_;
  FakeWindow* w_ = nullptr;
  std::string folder_, handle_;
};

bool Alive(int64_t pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

TEST_F(FolderAsks, TheAgentRunsInTheWindowsWorkerAndLeavesNothingBehind) {
  Launch();
  core_->Script(R"({"aitools":{"claude":{"data":"one page, index.html","escape_sleep":60}}})");
  json::Value r = core_->Ask(*w_, "1.2", FolderAsk(), std::chrono::seconds(60));
  ASSERT_TRUE(r["ok"].BoolOr(false)) << json::Write(r).value_or("") << core_->app->Stderr();
  EXPECT_EQ(r["value"]["text"].StringOr(""), "one page, index.html");
  EXPECT_EQ(r["value"]["engine"].StringOr(""), "claude");
  EXPECT_EQ(core_->Texts(*w_, "1.2"), std::vector<std::string>{"one page, index.html"});

  json::Value call = AskCall();
  ASSERT_TRUE(call.IsObject());
  EXPECT_EQ(call["cwd"].StringOr(""), folder_);
  const json::Value& parents = call["parents"];
  ASSERT_TRUE(parents.IsArray() && parents.size() >= 2) << json::Write(call).value_or("");
  const json::Value& argv = parents[0]["argv"];
  ASSERT_TRUE(argv.IsArray() && argv.size() >= 2);
  EXPECT_EQ(argv[1].StringOr(""), "--app-worker") << "the agent's parent is the window's worker";
  for (const json::Value& p : parents.array()) {
    for (const json::Value& a : p["argv"].array()) EXPECT_NE(a.StringOr(""), "--shell-stdin") << "never the core"
                                                                                                  " below the window";
    if (p["argv"].size() > 1 && p["argv"][1].StringOr("") == "--app-worker") break;
  }
  int64_t escaped = 0;
  for (const json::Value& c : core_->AgentCalls()) escaped = c["escaped"].IntOr(escaped);
  ASSERT_GT(escaped, 0);
  EXPECT_TRUE(Eventually([&] { return !Alive(escaped); }))
      << "the process that held the run's marker outside its group was swept";
}

TEST_F(FolderAsks, TheAgentsEndAndACancel) {
  Launch();
  core_->Script(R"({"aitools":{"claude":{"exit":2}}})");
  json::Value failed = core_->Ask(*w_, "1.2", FolderAsk(), std::chrono::seconds(60));
  EXPECT_EQ(failed["code"].StringOr(""), "unavailable") << json::Write(failed).value_or("");

  core_->Script(R"({"aitools":{"claude":{"sleep":60}}})");
  w_->Call("1.3", "ai", "ask", FolderAsk());
  ASSERT_TRUE(Eventually([&] { return AskCall().IsObject() && core_->AgentCalls().size() > 0; }));
  ASSERT_TRUE(Eventually([&] {
    int n = 0;
    for (const json::Value& c : core_->AgentCalls())
      n += std::string(c["prompt"].StringOr("")).find("## Question") != std::string::npos;
    return n == 2;
  }));
  const int64_t agent = AskCall()["pid"].IntOr(0);
  ASSERT_TRUE(Alive(agent));
  w_->Send(R"({"type":"cancel","id":"1.3"})");
  json::Value stopped = w_->Reply("1.3", FakeWindow::kUntilItComes);
  EXPECT_EQ(stopped["code"].StringOr(""), "stopped");
  // The worker reaps the agent before it answers the kill: gone at the
  // reply, so the run ended with the worker's answer, not given up on.
  EXPECT_FALSE(Alive(agent)) << "the worker ended the run";
}

TEST_F(FolderAsks, AWorkerThatNeverAnswersTheKillIsGivenUpAfterTenSeconds) {
  Launch();
  core_->Script(R"({"aitools":{"claude":{"sleep":60}}})");
  w_->Call("1.2", "ai", "ask", FolderAsk());
  ASSERT_TRUE(Eventually([&] { return AskCall().IsObject(); }));
  const int64_t agent = AskCall()["pid"].IntOr(0);
  std::ofstream(core_->f.home + "/fakewindow-drop-kills") << "";
  const auto t0 = Clock::now();
  w_->Send(R"({"type":"cancel","id":"1.2"})");
  json::Value stopped = w_->Reply("1.2", FakeWindow::kUntilItComes);
  EXPECT_EQ(stopped["code"].StringOr(""), "stopped");
  EXPECT_GE(Clock::now() - t0, std::chrono::seconds(9)) << "the run waited for the kill's answer";
  EXPECT_TRUE(Alive(agent)) << "the kill never reached the worker: the run was given up on, the agent left running";
}

TEST_F(FolderAsks, AFolderTooBigToCopyForAgyIsTooLarge) {
  Launch(R"(,"aiEdit":{"default":"agy"})");
  const std::string big = core_->f.home + "/Projects/big";
  fs::create_directories(big);
  for (int i = 0; i <= 20000; ++i) std::ofstream(fmt::format("{}/f{}.txt", big, i));
  const std::string id = core_->PickFolder(*w_, "1.2", big);
  ASSERT_EQ(id.size(), 32u);
  json::Value r = core_->Ask(*w_, "1.3", fmt::format(R"({{"prompt":"sum up","read":{{"folder":"{}"}}}})", id),
                             std::chrono::seconds(120));
  EXPECT_EQ(r["code"].StringOr(""), "too_large") << json::Write(r).value_or("");
}

}  // namespace
}  // namespace fernwick::testing
