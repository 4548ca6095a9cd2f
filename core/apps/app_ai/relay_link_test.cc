#include "core/apps/app_ai/relay_link.h"

#include <gtest/gtest.h>

#include "core/apps/app_ai/errors.h"
#include "core/apps/app_ai/worker_agent.h"
#include "core/apps/worker/runs.h"
#include "lib/base/thread_set.h"

namespace fernwick::appai {
namespace {

using namespace std::chrono_literals;

// A window whose frames reach a worker in this process: "worker" frames the
// relay sends are decoded and run, and every result line comes back as a
// "worker" frame to the relay, as the window's reader hands them over.
class RelayWindow {
 public:
  RelayWindow()
      : relay_([this](const pageapps::Frame& f) { return Take(f); }),
        runs_(
            [this](const appworker::Result& r) {
              pageapps::Frame back;
              back.type = "worker";
              back.data = appworker::EncodeResult(r);
              relay_.Frame(back);
            },
            procsweep::ForWorker(), nullptr) {}
  ~RelayWindow() {
    runs_.Shutdown();
    kills_.Close();
  }
  appfiles::WorkerRelay& relay() { return relay_; }
  bool drop_kills = false;

 private:
  bool Take(const pageapps::Frame& f) {
    auto op = appworker::DecodeOp(f.data);
    if (f.type != "worker" || !op) return false;
    if (op->op == "exec") runs_.Exec(op->id, op->exec);
    if (op->op == "kill" && !drop_kills) kills_.Go([this, op = *op] { runs_.Kill(op.id, op.kill); });
    return true;
  }

  appfiles::WorkerRelay relay_;
  appworker::RunTable runs_;
  base::ThreadSet kills_{8};
};

runner::Spec Sh(std::string script) {
  return runner::Spec{.argv = {"/bin/sh", "-c", std::move(script)}, .dir = "/", .env = {"PATH=/usr/bin:/bin"}};
}

TEST(RelayLink, AnAgentRunsThroughTheWindowsRelay) {
  RelayWindow w;
  RelayLink link(&w.relay(), "/nonexistent-config");
  WorkerAgent agent(&link, 300ms);
  struct Out : runner::Sink {
    std::string text;
    void Write(std::string_view b) override { text += b; }
  } out;
  runner::Spec spec = Sh("printf 'one\\ntwo\\n'; exit 2");
  spec.out = &out;
  auto proc = agent.Start(base::Background(), std::move(spec), 0);
  ASSERT_TRUE(proc);
  auto st = (*proc)->Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "exit status 2");
  EXPECT_EQ(out.text, "one\ntwo\n");
  EXPECT_TRUE(w.relay().RanCommands()) << "the page load ran commands";
  EXPECT_EQ(w.relay().waiting(), 0u);

  // A kill the worker never answers gives the run up.
  w.drop_kills = true;
  base::Context ctx = base::WithCancel(base::Background());
  auto stuck = agent.Start(ctx, Sh("sleep 30"), 0);
  ASSERT_TRUE(stuck);
  ctx.Cancel();
  auto gone = (*stuck)->Wait();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), kWorkerGone);

  // The window's worker goes away: a waiting run ends at once.
  auto waiting = agent.Start(base::Background(), Sh("sleep 30"), 0);
  ASSERT_TRUE(waiting);
  pageapps::Frame g;
  g.type = "worker";
  g.name = "gone";
  w.relay().Frame(g);
  auto ended = (*waiting)->Wait();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message(), kWorkerGone);

  w.relay().Close();
  auto closed = agent.Start(base::Background(), Sh("exit 0"), 0);
  EXPECT_FALSE(closed) << "a closed window starts nothing";
}

}  // namespace
}  // namespace fernwick::appai
