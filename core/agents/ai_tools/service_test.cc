#include "core/agents/ai_tools/service.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "core/agents/tool_agents/errors.h"
#include "lib/base/file_util.h"
#include "lib/base/private_dir.h"
#include "lib/base/strings.h"

namespace fernwick::aitools {
namespace {

TEST(Service, CloseEndsTheRunsUnderWayAndStaysUsable) {
  base::ScopedTempDir tmp;
  auto store = Store::Open(tmp.Sub("aitools"));
  ASSERT_TRUE(store);
  auto service = NewService(std::move(*store), tmp.Sub("aitools/scratch"), tmp.path(), [] {
    return std::vector<std::string>{};
  });
  ASSERT_TRUE(service) << service.error().message();
  base::Context run = (*service)->Life();
  (*service)->Close();
  EXPECT_TRUE(run.Done());
  base::Context later = (*service)->Life();
  EXPECT_FALSE(later.Done());
  // Without a reader of its own it reads the sign-in file of its home.
  EXPECT_EQ((*service)->ClaudeToken(base::Background()).error().message(), kNoClaudeSignIn);
}

TEST(Service, NotMadeOverAScratchRootOthersMayUse) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("open"), 0700));
  ASSERT_TRUE(base::Chmod(tmp.Sub("open"), 0777));
  auto store = Store::Open(tmp.Sub("aitools"));
  ASSERT_TRUE(store);
  auto service = NewService(std::move(*store), tmp.Sub("open"), tmp.path(), {});
  ASSERT_FALSE(service);
  EXPECT_TRUE(service.error().Is(base::kNotPrivate));
}

// A service over a claude that answers --version and --help and then hangs
// on every run, writing its pid to pids.
class HangingClaude : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::MkdirAll(tmp_.Sub("bin")));
    ASSERT_TRUE(base::WriteFile(tmp_.Sub("bin/claude"),
                                "#!/bin/sh\ncase \"$1\" in --version) echo 1.0.0; exit 0;; --help) echo '  "
                                "--restricted  inside'; exit 0;; esac\ncat >/dev/null\necho $$ >> " +
                                    tmp_.Sub("pids") + "\nexec sleep 30\n",
                                0755));
    auto store = Store::Open(tmp_.Sub("aitools"));
    ASSERT_TRUE(store);
    std::string path = "PATH=" + tmp_.Sub("bin") + ":/usr/bin:/bin";
    auto s = NewService(std::move(*store), tmp_.Sub("scratch"), tmp_.path(),
                        [path] { return std::vector<std::string>{path}; },
                        [](const base::Context&) -> base::Result<Token> { return Token{.access = "t"}; });
    ASSERT_TRUE(s) << s.error().message();
    service_ = std::move(*s);
    auto agent = service_->Pick(base::Background(), "", "");
    ASSERT_TRUE(agent) << agent.error().message();
    agent_ = *agent;
  }
  // The pids the runs wrote, once there are n.
  std::vector<int> Pids(size_t n) {
    for (int i = 0; i < 200; ++i) {
      auto text = base::ReadFile(tmp_.Sub("pids"));
      std::vector<int> pids;
      if (text)
        for (const auto& l : base::Split(*text, "\n"))
          if (!l.empty()) pids.push_back(std::stoi(l));
      if (pids.size() >= n) return pids;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }
  static bool GoneWithin(int pid, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (::kill(pid, 0) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  base::ScopedTempDir tmp_;
  std::unique_ptr<Service> service_;
  Installed agent_;
};

TEST_F(HangingClaude, TwoCallersShareOneSelfTestThatEndsWhenBothLeave) {
  EXPECT_EQ(agent_.name, "claude");
  EXPECT_EQ(agent_.version, "1.0.0");
  base::Context a = base::WithCancel(base::Background()), b = base::WithCancel(base::Background());
  base::Status ra, rb;
  std::thread ta([&] { ra = service_->Check(a, agent_, "read", {}); });
  std::thread tb([&] { rb = service_->Check(b, agent_, "read", {}); });
  auto pids = Pids(1);
  ASSERT_EQ(pids.size(), 1u);
  a.Cancel();
  ta.join();
  EXPECT_FALSE(ra);
  EXPECT_FALSE(GoneWithin(pids[0], std::chrono::seconds(1))) << "one caller still waits";
  b.Cancel();
  tb.join();
  EXPECT_FALSE(rb);
  EXPECT_TRUE(GoneWithin(pids[0], std::chrono::seconds(20)));
  EXPECT_EQ(Pids(1).size(), 1u) << "one self-test for both";
  EXPECT_TRUE(service_->store().Checks().empty());
}

TEST_F(HangingClaude, CloseEndsTheSelfTestAndTheServiceTakesNewCalls) {
  base::Status r;
  std::thread t([&] { r = service_->Check(base::Background(), agent_, "read", {}); });
  auto pids = Pids(1);
  ASSERT_EQ(pids.size(), 1u);
  service_->Close();
  t.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), kEngineFailed);
  EXPECT_EQ(r.error().message(), "Fernwick could not check that Claude Code stays inside the folder: it did not read "
                                 "the test file. Make sure Claude Code works in Terminal, then try again.");
  EXPECT_TRUE(service_->store().Checks().empty());
  EXPECT_TRUE(GoneWithin(pids[0], std::chrono::seconds(20)));
  // A new call starts a new self-test at once.
  base::Context c = base::WithCancel(base::Background());
  std::thread t2([&] { (void)service_->Check(c, agent_, "read", {}); });
  EXPECT_EQ(Pids(2).size(), 2u);
  c.Cancel();
  t2.join();
}

TEST_F(HangingClaude, AThirdCallWaitsForASlot) {
  std::vector<std::string> said;
  StatusFn status = [&](std::string_view stage, std::string_view text) { said.push_back(std::string(stage) + ": " + std::string(text)); };
  auto one = service_->Acquire(base::Background(), "claude", status);
  auto two = service_->Acquire(base::Background(), "claude", status);
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(said.empty());
  base::Context give_up = base::WithTimeout(base::Background(), std::chrono::milliseconds(200));
  auto three = service_->Acquire(give_up, "claude", status);
  ASSERT_FALSE(three);
  EXPECT_TRUE(three.error().Is(base::kTimeout)) << three.error().message();
  EXPECT_EQ(said, std::vector<std::string>{"starting: Claude Code is busy with other requests. This one starts when "
                                           "one of them finishes."});
  // Another agent has slots of its own; a freed slot goes to the next.
  EXPECT_TRUE(service_->Acquire(base::Background(), "codex", status));
  std::thread freeing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    one->reset();
  });
  auto four = service_->Acquire(base::Background(), "claude", status);
  freeing.join();
  EXPECT_TRUE(four);
}

TEST_F(HangingClaude, AReplacedProgramIsProbedAgain) {
  ASSERT_TRUE(base::WriteFile(tmp_.Sub("bin/claude"), "#!/bin/sh\necho '  1.0.1 (Claude Code)'\n", 0755));
  auto again = service_->Pick(base::Background(), "claude", "");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->version, "1.0.1 (Claude Code)");
  ASSERT_TRUE(base::WriteFile(tmp_.Sub("bin/claude"), "#!/bin/sh\nexit 4\n", 0755));
  auto broken = service_->Pick(base::Background(), "", "codex");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "Claude Code did not start: claude --version: runner: exit status 4");
}

}  // namespace
}  // namespace fernwick::aitools
