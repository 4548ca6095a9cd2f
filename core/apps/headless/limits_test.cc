// What one service may take of the manager and of the computer: its power
// calls are bounded and each is answered, other services start and answer
// beside it, and a runtime that takes memory without end is ended as a
// crash of its own while the manager serves on.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/apps/headless/manager.h"
#include "core/apps/headless/sandbox_testing.h"
#include "core/apps/headless/texts.h"

namespace fernwick::svcrun {
namespace {

using namespace std::chrono_literals;

class LimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testing::SandboxRefusal(); !why.empty()) GTEST_SKIP() << why;
    node_ = testing::NodePath();
    if (node_.empty()) GTEST_SKIP() << "node is not installed";
  }

  Config Base() {
    Config c;
    c.node_path = node_;
    c.script_path = testing::RunnerScript();
    return c;
  }

  static Spec Service(std::string name, std::string code, std::vector<std::string> ops) {
    Spec s;
    s.id = "app-" + name;
    s.name = name;
    s.code_hash = "h1";
    s.code = std::move(code);
    s.powers = {"net"};
    for (auto& op : ops) s.ops[op];
    s.ops["echo"].args["s"].type = "string";
    if (s.ops.contains("flood")) {
      s.ops["flood"].args["n"].type = "integer";
      s.ops["flood"].args["held"].type = "integer";
    }
    return s;
  }

  static CallRequest Req(std::string op, std::string args = "") {
    CallRequest r;
    r.op = std::move(op);
    r.args = std::move(args);
    return r;
  }

  std::string node_;
};

// Starts n fetches at once and answers how they settled, by code ("ok" for
// an answer); reports progress once all but `held` have settled.
constexpr const char* kFlood = R"(
service.op("flood", async (args, ctx) => {
  let settled = 0;
  const all = [];
  for (let i = 0; i < args.n; i++) {
    all.push(service.power("net", "fetch", {url: "https://example.test/" + i}).finally(() => {
      if (++settled === args.n - args.held) ctx.progress({settled});
    }));
  }
  const count = {};
  for (const r of await Promise.allSettled(all)) {
    const k = r.status === "fulfilled" ? "ok" : r.reason.code;
    count[k] = (count[k] || 0) + 1;
  }
  return count;
});
service.op("echo", (args) => args);
)";

TEST_F(LimitTest, ManySlowPowerCallsAreEachAnsweredAndHoldNoOtherServiceUp) {
  Config cfg = Base();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  cfg.on_fetch = [&](const base::Context&, const std::string&, std::string_view) {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return release; });
    return PowerReply{.ok = true, .value = "{}"};
  };
  auto let_go = [&] {
    std::lock_guard lk(mu);
    release = true;
    cv.notify_all();
  };
  Manager m(cfg);
  const Spec flood = Service("flood", kFlood, {"flood", "echo"});
  const Spec other = Service("other", kFlood, {"flood", "echo"});
  bool refused_all_it_could = false;
  CallRequest req = Req("flood", R"({"n":2000,"held":64})");
  req.on_progress = [&](std::string_view) {
    std::lock_guard lk(mu);
    refused_all_it_could = true;
    cv.notify_all();
  };
  base::Result<std::string> got = std::unexpected(base::Error("not yet"));
  std::thread caller([&] { got = m.Call(base::Background(), flood, req); });
  {
    std::unique_lock lk(mu);
    // Not a measure of time: only what a fault would leave waiting forever.
    const bool reached = cv.wait_for(lk, 120s, [&] { return refused_all_it_could; });
    lk.unlock();
    if (!reached) {
      let_go();
      caller.join();
      FAIL() << "the power calls past the bound were not all answered: " << got.value_or(got.error().message());
    }
  }
  // 64 fetches hang: another service starts and answers as usual.
  auto echo = m.Call(base::Background(), other, Req("echo", R"({"s":"here"})"));
  EXPECT_EQ(echo.value_or(echo.error().message()), R"({"s":"here"})");
  let_go();
  caller.join();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, R"({"ok":64,"busy":1936})");
}

TEST_F(LimitTest, AServiceTakingMemoryWithoutEndStopsAsACrashOfItsOwn) {
  Config cfg = Base();
  std::mutex mu;
  std::vector<State> told;
  cfg.on_state_change = [&](const std::string&, const State& s) {
    std::lock_guard lk(mu);
    told.push_back(s);
  };
  Manager m(cfg);
  const Spec hog = Service("hog", R"(
service.op("hog", () => { const a = []; for (;;) a.push(new Array(1 << 16).fill(a.length)); });
service.op("echo", (args) => args);
)", {"hog", "echo"});
  auto r = m.Call(base::Background(), hog, Req("hog"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code(), kServiceCrashed);
  const State s = m.GetState(hog.id);
  EXPECT_EQ(s.status, kStopped);
  EXPECT_EQ(s.last_error, kOutOfMemoryText);
  {
    std::lock_guard lk(mu);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().last_error, kOutOfMemoryText);
  }
  // The manager serves on, the same service too (a crash it was not asked
  // for counts, but one is not enough to mark it failed).
  EXPECT_EQ(m.Call(base::Background(), hog, Req("echo", R"({"s":"again"})")).value_or("?"), R"({"s":"again"})");
}

}  // namespace
}  // namespace fernwick::svcrun
