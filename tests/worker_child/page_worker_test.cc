// The core's page worker client driving a real --page-worker child: results
// routed to their callers, a cancelled caller's kill, and a child that dies.
#include <signal.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/apps/worker/page_worker.h"
#include "tests/worker_child/worker_child.h"

namespace fernwick::testing {
namespace {

using appworker::ExecOp;
using appworker::PageWorker;

ExecOp Shell(const std::string& script, bool stream = false) {
  ExecOp op;
  op.argv = {"sh", "-c", script};
  op.dir = "/tmp";
  op.env = {"PATH=/usr/bin:/bin"};
  op.stream = stream;
  return op;
}

TEST(PageWorkerClient, RoutesPidChunksAndTheFinalResult) {
  auto w = PageWorker::Start(FERNWICK_BIN);
  ASSERT_TRUE(w.has_value()) << w.error().message();
  int64_t pid = 0;
  std::string streamed;
  auto r = (*w)->Execute(base::Background(), Shell("printf out; exit 4", true), nullptr,
                         [&](int64_t p) { pid = p; },
                         [&](std::string_view stream, std::string_view bytes) {
                           streamed += std::string(stream) + ":" + std::string(bytes);
                         });
  ASSERT_TRUE(r.has_value());
  EXPECT_GT(pid, 1);
  EXPECT_EQ(streamed, "stdout:out");
  EXPECT_EQ(r->exit, 4);
  EXPECT_EQ(r->end, "exited");
  (*w)->Close("stopped");
}

TEST(PageWorkerClient, ACancelledCallerSendsOneKillAndStillGetsTheResult) {
  auto w = PageWorker::Start(FERNWICK_BIN);
  ASSERT_TRUE(w.has_value());
  base::Context ctx = base::WithCancel(base::Background());
  std::atomic<int> reasons{0};
  auto r = (*w)->Execute(
      ctx, Shell("sleep 30"),
      [&] {
        ++reasons;
        return std::string("reload");
      },
      [&](int64_t) { ctx.Cancel(); }, nullptr);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(reasons.load(), 1);
  EXPECT_EQ(r->end, "reload");
  EXPECT_FALSE(r->exit.has_value());
  (*w)->Close("stopped");
}

TEST(PageWorkerClient, AChildKilledFromOutsideFailsEveryWaiter) {
  auto w = PageWorker::Start(FERNWICK_BIN);
  ASSERT_TRUE(w.has_value());
  std::atomic<int> started{0};
  std::optional<appworker::Result> results[2];
  std::thread callers[2];
  for (int i = 0; i < 2; ++i)
    callers[i] = std::thread([&, i] {
      results[i] = (*w)->Execute(base::Background(), Shell("sleep 30"), nullptr, [&](int64_t) { ++started; }, nullptr);
    });
  while (started.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill((*w)->pid(), SIGKILL);
  for (auto& t : callers) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->code, "io_error");
  }
  // Closed now: a new run is refused at once.
  EXPECT_FALSE((*w)->Execute(base::Background(), Shell("true"), nullptr, nullptr, nullptr).has_value());
  (*w)->Close("stopped");
}

}  // namespace
}  // namespace fernwick::testing

namespace fernwick::testing {
namespace {

TEST(PageWorkerClient, AStartThatFailsReturnsItsError) {
  auto w = appworker::PageWorker::Start("/nonexistent/fernwick");
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(w.error().message().starts_with("appworker: ")) << w.error().message();
}

}  // namespace
}  // namespace fernwick::testing
