#include "core/apps/app_files/worker_relay.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/apps/worker/protocol.h"
#include "lib/base/encoding.h"

namespace fernwick::appfiles {
namespace {

using namespace std::chrono_literals;

// A window that keeps every frame the core sent it.
struct RelayWindow {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<pageapps::Frame> sent;
  bool accept = true;

  pageapps::SendFn Send() {
    return [this](const pageapps::Frame& f) {
      std::lock_guard lock(mu);
      if (!accept) return false;
      sent.push_back(f);
      cv.notify_all();
      return true;
    };
  }
  // The operation of the n-th frame, once it was sent.
  appworker::Op Op(size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, 5s, [&] { return sent.size() > n; });
    EXPECT_GT(sent.size(), n);
    if (sent.size() <= n) return {};
    EXPECT_EQ(sent[n].type, "worker");
    return appworker::DecodeOp(sent[n].data).value_or(appworker::Op{});
  }
  size_t Count() {
    std::lock_guard lock(mu);
    return sent.size();
  }
};

pageapps::Frame ResultFrame(const appworker::Result& r) {
  pageapps::Frame f;
  f.type = "worker";
  f.data = appworker::EncodeResult(r);
  return f;
}

appworker::Op ReadOp() {
  appworker::Op op;
  op.op = "fs";
  op.fs = appworker::FSOp{.call = "read", .path = "/x", .full = true};
  return op;
}

TEST(WorkerRelay, ACallGetsTheResultOfItsOwnFreshID) {
  RelayWindow win;
  WorkerRelay relay(win.Send());
  Outcome got;
  std::thread call([&] { got = relay.Call(base::Background(), 5s, ReadOp()); });
  appworker::Op sent = win.Op(0);
  EXPECT_TRUE(base::IsLowerHex(sent.id, 32)) << sent.id;
  ASSERT_TRUE(sent.fs.has_value());
  EXPECT_EQ(sent.fs->path, "/x");
  // A result for some other id is not this call's.
  relay.Frame(ResultFrame({.id = "other", .done = true, .value = "1"}));
  relay.Frame(ResultFrame({.id = sent.id, .done = true, .value = "\"aGk=\""}));
  call.join();
  EXPECT_EQ(got.code, "");
  EXPECT_EQ(got.result.value, "\"aGk=\"");
  EXPECT_EQ(relay.waiting(), 0u);
}

TEST(WorkerRelay, AGoneWorkerEndsTheRequestsItHeldAtOnce) {
  for (bool named : {false, true}) {
    SCOPED_TRACE(named ? "gone names the first two" : "gone names none: all end");
    RelayWindow win;
    WorkerRelay relay(win.Send());
    // Commands ran in this load: still nothing is sent to stop them, as
    // they went with the worker.
    relay.MarkRanCommands();
    constexpr int kCalls = 3;
    std::vector<Outcome> got(kCalls);
    std::vector<std::thread> calls;
    for (int i = 0; i < kCalls; ++i)
      calls.emplace_back([&, i] { got[i] = relay.Call(base::Background(), 60s, ReadOp()); });
    std::vector<appworker::Op> ops;
    for (int i = 0; i < kCalls; ++i) ops.push_back(win.Op(i));
    while (relay.waiting() < kCalls) std::this_thread::sleep_for(1ms);
    const auto before = std::chrono::steady_clock::now();
    pageapps::Frame gone;
    gone.type = "worker";
    gone.name = "gone";
    if (named) gone.data = R"({"ids":[")" + ops[0].id + R"(",")" + ops[1].id + R"(","unknown",7]})";
    relay.Frame(gone);
    const size_t ended = named ? 2 : kCalls;
    while (relay.waiting() > kCalls - ended) std::this_thread::sleep_for(1ms);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    // The one the worker after it took gets its own result.
    if (named) relay.Frame(ResultFrame({.id = ops[2].id, .done = true, .value = "1"}));
    for (auto& t : calls) t.join();
    size_t failed = 0;
    for (const Outcome& o : got) {
      EXPECT_EQ(o.code, "");
      EXPECT_TRUE(o.result.done);
      if (o.result.code == "io_error") {
        ++failed;
      } else {
        EXPECT_EQ(o.result.value, "1");
      }
    }
    EXPECT_EQ(failed, ended);
    EXPECT_EQ(win.Count(), size_t{kCalls});
  }
}

TEST(WorkerRelay, EndsOfAWaitThatGetNoResult) {
  {
    SCOPED_TRACE("the call's context ends: stopped");
    RelayWindow win;
    WorkerRelay relay(win.Send());
    base::Context ctx = base::WithCancel(base::Background());
    Outcome got;
    std::thread call([&] { got = relay.Call(ctx, 60s, ReadOp()); });
    (void)win.Op(0);
    ctx.Cancel();
    call.join();
    EXPECT_EQ(got.code, "stopped");
    EXPECT_EQ(relay.waiting(), 0u);
  }
  {
    SCOPED_TRACE("the limit passes: io_error, and a late result is dropped");
    RelayWindow win;
    WorkerRelay relay(win.Send());
    Outcome got = relay.Call(base::Background(), 50ms, ReadOp());
    EXPECT_EQ(got.code, "io_error");
    relay.Frame(ResultFrame({.id = win.Op(0).id, .done = true}));
    EXPECT_EQ(relay.waiting(), 0u);
  }
  {
    SCOPED_TRACE("the window does not take the frame: io_error");
    RelayWindow win;
    win.accept = false;
    WorkerRelay relay(win.Send());
    EXPECT_EQ(relay.Call(base::Background(), 5s, ReadOp()).code, "io_error");
    EXPECT_EQ(relay.waiting(), 0u);
  }
  {
    SCOPED_TRACE("a closed window: io_error, nothing sent");
    RelayWindow win;
    WorkerRelay relay(win.Send());
    relay.Close();
    EXPECT_EQ(relay.Call(base::Background(), 5s, ReadOp()).code, "io_error");
    EXPECT_EQ(win.Count(), 0u);
  }
}

TEST(WorkerRelay, ARunKeepsItsLastResultWhenItsQueueIsFull) {
  RelayWindow win;
  WorkerRelay relay(win.Send());
  std::shared_ptr<Waiter> w = relay.Open("run1", 2);
  ASSERT_TRUE(w);
  for (int i = 0; i < 5; ++i) relay.Frame(ResultFrame({.id = "run1", .stream = "stdout", .chunk = "x"}));
  relay.Frame(ResultFrame({.id = "run1", .done = true, .exit = 0, .end = "exited"}));
  EXPECT_EQ(w->dropped(), 3u);
  appworker::Result r;
  std::vector<bool> done;
  do {
    ASSERT_EQ(w->Next(base::Background(), std::chrono::steady_clock::now() + 5s, &r), Waiter::Got::kResult);
    done.push_back(r.done);
  } while (!r.done);
  EXPECT_EQ(done, (std::vector<bool>{false, false, true}));
  // The last result took the run out of the table.
  EXPECT_EQ(relay.waiting(), 0u);
}

TEST(WorkerRelay, StopsCommandsOnlyOfALoadThatRanThem) {
  RelayWindow win;
  WorkerRelay relay(win.Send());
  relay.StopCommands("reload");
  relay.FailAll();
  EXPECT_EQ(win.Count(), 0u);
  relay.MarkRanCommands();
  relay.StopCommands("code-change");
  appworker::Op stop = win.Op(0);
  EXPECT_EQ(stop.op, "stop-all");
  ASSERT_TRUE(stop.kill.has_value());
  EXPECT_EQ(stop.kill->end, "code-change");
  relay.FailAll();
  EXPECT_EQ(win.Op(1).kill->end, "stopped");
  relay.NewLoad();
  relay.StopCommands("reload");
  EXPECT_EQ(win.Count(), 2u);
}

}  // namespace
}  // namespace fernwick::appfiles
