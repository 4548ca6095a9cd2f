// The manager running real services: Node.js and the runner in the sandbox.
#include "core/apps/headless/manager.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <future>
#include <thread>

#include "core/apps/headless/sandbox_testing.h"
#include "core/apps/headless/texts.h"
#include "lib/base/file_util.h"

namespace fernwick::svcrun {
namespace {

using namespace std::chrono_literals;

class ManagerTest : public ::testing::Test {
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
    c.logf = [this](const std::string& line) {
      std::lock_guard lk(log_mu_);
      log_.push_back(line);
    };
    c.start_timeout = 10s;
    return c;
  }

  std::vector<std::string> Log() {
    std::lock_guard lk(log_mu_);
    return log_;
  }

  static Spec Service(std::string code, std::vector<std::string> ops, std::string name = "echo") {
    Spec s;
    s.id = "app-" + name;
    s.name = name;
    s.code_hash = "h1";
    s.code = std::move(code);
    for (auto& op : ops) s.ops[op];
    return s;
  }

  std::string node_;
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

// Ops of the echo service used by most cases.
constexpr const char* kEcho = R"(
service.op("echo", (args, ctx) => { ctx.progress({seen: Object.keys(args)}); return args; });
service.op("big", (args) => "x".repeat(args.n));
let opened = null;
service.op("gate", (args, ctx) => { ctx.progress({waiting: true}); return new Promise((r) => { opened = r; }); });
service.op("open", () => { opened("through"); return null; });
service.op("hold", (args, ctx) => new Promise((resolve) => {
  const t = setTimeout(() => resolve("held"), args.ms ?? 60000);
  ctx.signal.addEventListener("abort", () => clearTimeout(t));
}));
service.op("fail", () => { const e = new Error("no such note"); e.code = "not_found"; throw e; });
service.op("who", (args, ctx) => ctx.caller);
service.op("probe", () => [typeof require, typeof process, typeof eval, typeof fetch,
  (() => { try { return Function("return 1")(); } catch (e) { return e.name; } })()]);
service.op("ask", async (args, ctx) => {
  const events = [];
  const value = await service.power("files", "read", {path: "a.txt"}, {onEvent: (s, d) => events.push([s, d])});
  let refused = null;
  try { await service.power("net", "fetch", {url: "http://127.0.0.1/"}); } catch (e) { refused = [e.code, e.message]; }
  return {value, events, refused};
});
)";

Spec Echo(std::vector<std::string> more_args = {}) {
  Spec s;
  s.id = "app-echo";
  s.name = "echo";
  s.code_hash = "h1";
  s.code = kEcho;
  for (const char* op : {"echo", "big", "hold", "fail", "who", "probe", "ask", "gate", "open"}) s.ops[op];
  s.ops["echo"].args["s"].type = "string";
  s.ops["echo"].args["n"].type = "number";
  s.ops["big"].args["n"].type = "integer";
  s.ops["hold"].args["ms"].type = "number";
  for (auto& a : more_args) s.ops["echo"].args[a].type = "string";
  return s;
}

CallRequest Req(std::string op, std::string args = "") {
  CallRequest r;
  r.op = std::move(op);
  r.args = std::move(args);
  return r;
}

TEST_F(ManagerTest, AServiceStartedFromATaskThatEndsKeepsRunning) {
  // The sandbox ends with the thread that started it: a start made from a
  // short-lived task must not take the service with it.
  Manager m(Base());
  Spec keep = Echo();
  keep.keep_running = true;
  std::thread([&] { ASSERT_TRUE(m.EnsureRunning(keep)); }).join();
  const int64_t pid = m.GetState(keep.id).pid;
  ASSERT_NE(pid, 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(m.GetState(keep.id).status, kRunning);
  EXPECT_EQ(m.GetState(keep.id).pid, pid);
  std::string got;
  std::thread([&] { got = m.Call(base::Background(), keep, Req("echo", R"({"s":"after"})")).value_or("?"); }).join();
  EXPECT_EQ(got, R"({"s":"after"})");
  EXPECT_EQ(m.GetState(keep.id).pid, pid);
  EXPECT_EQ(Log().size(), 1u) << (Log().empty() ? "" : Log().back());
}

TEST_F(ManagerTest, CallsAnswerWithValuesProgressAndTheServicesOwnFailures) {
  Manager m(Base());
  std::vector<std::string> progress;
  CallRequest req = Req("echo", R"({"s":"hi"})");
  req.on_progress = [&](std::string_view d) { progress.emplace_back(d); };
  std::atomic<int> sent{0};
  req.on_sent = [&] { ++sent; };
  auto v = m.Call(base::Background(), Echo(), req);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, R"({"s":"hi"})");
  EXPECT_EQ(progress, std::vector<std::string>{R"({"seen":["s"]})"});
  EXPECT_EQ(sent.load(), 1);

  // Asked for, the progress that came with the answer is handed back with
  // it; progress that came before the answer still goes out at once.
  std::vector<std::string> with_answer;
  progress.clear();
  req.progress_with_answer = &with_answer;
  EXPECT_EQ(m.Call(base::Background(), Echo(), req).value_or("?"), R"({"s":"hi"})");
  EXPECT_EQ(with_answer, std::vector<std::string>{R"({"seen":["s"]})"});
  EXPECT_TRUE(progress.empty());
  std::promise<void> reported;
  CallRequest gate = Req("gate");
  gate.on_progress = [&](std::string_view d) {
    progress.emplace_back(d);
    reported.set_value();
  };
  with_answer.clear();
  gate.progress_with_answer = &with_answer;
  std::string through;
  std::thread t([&] { through = m.Call(base::Background(), Echo(), gate).value_or("?"); });
  reported.get_future().wait();  // the gate answers only once opened
  EXPECT_EQ(m.Call(base::Background(), Echo(), Req("open")).value_or("?"), "null");
  t.join();
  EXPECT_EQ(through, R"("through")");
  EXPECT_EQ(progress, std::vector<std::string>{R"({"waiting":true})"});
  EXPECT_TRUE(with_answer.empty());

  auto fail = m.Call(base::Background(), Echo(), Req("fail"));
  ASSERT_FALSE(fail);
  EXPECT_EQ(fail.error().code(), "not_found");
  EXPECT_EQ(fail.error().message(), "no such note");

  CallRequest who = Req("who");
  who.caller = {.kind = "page", .label = "Notes", .origin = "file:/home/a/notes.html"};
  EXPECT_EQ(m.Call(base::Background(), Echo(), who).value_or("?"),
            R"({"kind":"page","label":"Notes","origin":"file:/home/a/notes.html"})");
  EXPECT_EQ(m.Call(base::Background(), Echo(), Req("who")).value_or("?"), "{}");
  // Arguments of null are no arguments, for the check and for the op alike.
  EXPECT_EQ(m.Call(base::Background(), Echo(), Req("echo", "null")).value_or("?"), "{}");

  // Service code sees none of the runtime's own means.
  EXPECT_EQ(m.Call(base::Background(), Echo(), Req("probe")).value_or("?"),
            R"(["undefined","undefined","undefined","undefined","EvalError"])");

  State s = m.GetState("app-echo");
  EXPECT_EQ(s.status, "running");
  EXPECT_GT(s.pid, 0);
  EXPECT_EQ(s.active_calls, 0);
  EXPECT_EQ(s.code_hash, "h1");
}

TEST_F(ManagerTest, CallsRefusedBeforeAnyProcessStarts) {
  Manager m(Base());
  EXPECT_TRUE(m.States().empty());
  EXPECT_EQ(m.GetState("never").status, "stopped");

  bool sent = false;
  CallRequest refused = Req("nope");
  refused.on_sent = [&] { sent = true; };
  auto nope = m.Call(base::Background(), Echo(), refused);
  EXPECT_FALSE(sent) << "the call never reached a service";
  ASSERT_FALSE(nope);
  EXPECT_EQ(nope.error().code(), "unknown_op");
  EXPECT_EQ(nope.error().message(), "This service does not provide nope.");

  auto unknown = m.Call(base::Background(), Echo(), Req("echo", R"({"x":1})"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code(), "invalid_args");
  EXPECT_EQ(unknown.error().message(), "unknown argument \"x\"");

  // Over 4 MiB of arguments are refused before the schema is read.
  auto huge = m.Call(base::Background(), Echo(), Req("echo", std::string(kMaxArgBytes + 1, ' ')));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().code(), "too_large");
  EXPECT_EQ(huge.error().message(), "The arguments are larger than a call may carry.");
  EXPECT_TRUE(m.States().empty());  // no service was started for any of them

  // Exactly 4 MiB passes, and reaches the service unchanged.
  const std::string prefix = R"({"s":")", suffix = R"("})";
  std::string args = prefix + std::string(kMaxArgBytes - prefix.size() - suffix.size(), 'a') + suffix;
  ASSERT_EQ(args.size(), kMaxArgBytes);
  auto exact = m.Call(base::Background(), Echo(), Req("echo", args));
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(*exact, args);

  m.Close();
  auto closed = m.Call(base::Background(), Echo(), Req("echo"));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code(), "host_stopped");
  EXPECT_EQ(closed.error().message(), "Fernwick is shutting down.");
}

TEST_F(ManagerTest, ReplyLinesUpToTheLimitAreRead) {
  Manager m(Base());
  // {"type":"result","id":"<24 hex>","ok":true,"value":"x..."} and its line feed.
  const int64_t overhead = 71;
  const int64_t limit = 16 * 1024 * 1024;
  auto exact = m.Call(base::Background(), Echo(), Req("big", fmt::format(R"({{"n":{}}})", limit - overhead)));
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ(static_cast<int64_t>(exact->size()), limit - overhead + 2);

  auto over = m.Call(base::Background(), Echo(), Req("big", fmt::format(R"({{"n":{}}})", limit - overhead + 1)));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code(), "too_large");
  EXPECT_EQ(over.error().message(), "The service sent a reply larger than Fernwick accepts.");
  State s = m.GetState("app-echo");
  EXPECT_EQ(s.status, "stopped");
  EXPECT_EQ(s.last_error, "The service sent a reply larger than Fernwick accepts.");
  // It was a crash; the next call starts the service again.
  EXPECT_EQ(m.Call(base::Background(), Echo(), Req("echo")).value_or("?"), "{}");
}

// Answers reach their callers whoever reads the output at the moment: a
// caller reading for itself, one that gave the reading back after its
// turn (slow answers), or the reading task; progress reaches its own call.
TEST_F(ManagerTest, EveryAnswerReachesItsCallerWhoeverReads) {
  Manager m(Base());
  ASSERT_TRUE(m.EnsureRunning(Echo()));
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        if ((i + t) % 4 == 0) {
          // Longer than a caller reads for itself before it hands over.
          auto r = m.Call(base::Background(), Echo(), Req("hold", R"({"ms":6})"));
          if (r.value_or("?") != R"("held")") ++wrong;
          continue;
        }
        const std::string args = fmt::format(R"({{"s":"{}-{}"}})", t, i);
        std::vector<std::string> progress;
        CallRequest req = Req("echo", args);
        req.on_progress = [&](std::string_view d) { progress.emplace_back(d); };
        auto r = m.Call(base::Background(), Echo(), req);
        if (r.value_or("?") != args || progress != std::vector<std::string>{R"({"seen":["s"]})"}) ++wrong;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(wrong.load(), 0);
  // A reply far longer than one read, after all that.
  auto big = m.Call(base::Background(), Echo(), Req("big", R"({"n":3000000})"));
  ASSERT_TRUE(big) << big.error().message();
  EXPECT_EQ(big->size(), 3000002u);
}

TEST_F(ManagerTest, LimitsOfConcurrentCallsTimeAndCancel) {
  Config cfg = Base();
  Manager m(cfg);
  ASSERT_TRUE(m.EnsureRunning(Echo()));
  base::Context hold = base::WithCancel(base::Background());
  std::vector<std::thread> calls;
  std::atomic<int> stopped{0};
  for (int i = 0; i < 8; ++i) {
    calls.emplace_back([&] {
      auto r = m.Call(hold, Echo(), Req("hold"));
      if (!r && r.error().code() == "cancelled" && r.error().message() == "The call was stopped.") ++stopped;
    });
  }
  while (m.GetState("app-echo").active_calls < 8) std::this_thread::sleep_for(5ms);
  auto ninth = m.Call(base::Background(), Echo(), Req("echo"));
  ASSERT_FALSE(ninth);
  EXPECT_EQ(ninth.error().code(), "busy");
  EXPECT_EQ(ninth.error().message(), "Too many calls are running in this service.");
  hold.Cancel();
  for (auto& t : calls) t.join();
  EXPECT_EQ(stopped.load(), 8);
  EXPECT_EQ(m.Call(base::Background(), Echo(), Req("echo")).value_or("?"), "{}");

  CallRequest slow = Req("hold");
  slow.timeout = 200ms;
  auto late = m.Call(base::Background(), Echo(), slow);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code(), "timeout");
  EXPECT_EQ(late.error().message(), "The call took too long.");
  // The op's own limit applies when the call gives none.
  Spec limited = Echo();
  limited.ops["hold"].timeout_ms = 100;
  auto op_limit = m.Call(base::Background(), limited, Req("hold"));
  ASSERT_FALSE(op_limit);
  EXPECT_EQ(op_limit.error().code(), "timeout");
  EXPECT_EQ(m.GetState("app-echo").active_calls, 0);
}

TEST_F(ManagerTest, PowerCallsReachTheHookAndNetFetchTheBroker) {
  Config cfg = Base();
  std::vector<std::string> seen;
  cfg.on_power_call = [&](const base::Context&, const std::string& id, const PowerCall& call) {
    seen.push_back(id + " " + call.power + "." + call.method + " " + call.args);
    call.on_event("progress", R"({"pct":50})");
    return PowerReply{.ok = true, .value = R"("contents")"};
  };
  Manager m(cfg);
  auto v = m.Call(base::Background(), Echo(), Req("ask"));
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_EQ(*v, R"({"value":"contents","events":[["progress",{"pct":50}]],"refused":["ERR_ACCESS_DENIED",)"
                R"("Background services cannot reach this computer or a private network."]})");
  EXPECT_EQ(seen, std::vector<std::string>{R"(app-echo files.read {"path":"a.txt"})"});
}

TEST_F(ManagerTest, StartFailuresSayWhy) {
  // The runtime gets the fixture's whole start limit to load the code that
  // throws: a loaded machine can take longer than a short limit to start it.
  Manager m(Base());
  auto boot = m.Call(base::Background(), Service("throw new Error('bad line 1')", {"a"}, "broken"), Req("a"));
  ASSERT_FALSE(boot);
  EXPECT_EQ(boot.error().code(), "service_failed");
  EXPECT_EQ(boot.error().message(), "The service could not load: Error: bad line 1");

  // Code that never ends its loading meets a short limit, whatever the load.
  Config quick_cfg = Base();
  quick_cfg.start_timeout = 500ms;
  Manager quick(quick_cfg);
  auto slow = quick.Call(base::Background(), Service("for (;;) {}", {"a"}, "spin"), Req("a"));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().code(), "timeout");
  EXPECT_EQ(slow.error().message(), "The service took too long to start.");
  EXPECT_EQ(quick.GetState("app-spin").status, "stopped");

  Config none = Base();
  none.node_path.clear();
  Manager without(none);
  auto missing = without.Call(base::Background(), Echo(), Req("echo"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "service_not_installed");
  EXPECT_EQ(missing.error().message(), "This build cannot run headless service apps.");

  Config wrong = Base();
  wrong.node_path = "/nonexistent/node";
  Manager bad(wrong);
  auto runner = bad.Call(base::Background(), Echo(), Req("echo"));
  ASSERT_FALSE(runner);
  EXPECT_EQ(runner.error().code(), "service_not_installed");
  EXPECT_TRUE(runner.error().message().starts_with("Could not start the service runner: ")) << runner.error().message();
  // A boot error is no crash; neither is a start that timed out.
  for (const State& s : m.States()) EXPECT_NE(s.status, "failed");
  for (const State& s : quick.States()) EXPECT_NE(s.status, "failed");
}

TEST_F(ManagerTest, CrashesRestartWithBackoffThenFail) {
  Config cfg = Base();
  cfg.backoff_base = 20ms;
  Manager m(cfg);
  Spec crashy = Service("setTimeout(() => { throw new Error('boom'); }, 100); service.op('a', () => 1);", {"a"});
  crashy.keep_running = true;
  ASSERT_TRUE(m.EnsureRunning(crashy));
  // Started again after the first two crashes, failed at the third.
  for (int i = 0; i < 400 && m.GetState(crashy.id).status != "failed"; ++i) std::this_thread::sleep_for(25ms);
  ASSERT_EQ(m.GetState(crashy.id).status, "failed");
  auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "svcrun: echo stopped unexpectedly"), 3);
  EXPECT_NE(std::find(log.begin(), log.end(), "svcrun: echo stopped after 3 crashes in 1m0s"), log.end());
  State s = m.GetState(crashy.id);
  EXPECT_EQ(s.last_error, "The service stopped unexpectedly.");
  EXPECT_EQ(s.pid, 0);

  auto failed = m.Call(base::Background(), crashy, Req("a"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "service_failed");
  EXPECT_EQ(failed.error().message(),
            "This service stopped after crashing too many times. Restart it in Fernwick Settings.");

  // New code starts with a clean record.
  Spec fixed = crashy;
  fixed.code_hash = "h2";
  fixed.code = "service.op('a', () => 2);";
  EXPECT_EQ(m.Call(base::Background(), fixed, Req("a")).value_or("?"), "2");
  // Restart of the old code clears its record too.
  ASSERT_TRUE(m.Restart(crashy));
  EXPECT_EQ(m.GetState(crashy.id).status, "running");
}

TEST_F(ManagerTest, StopDuringTheBackoffKeepsTheServiceStopped) {
  Config cfg = Base();
  cfg.backoff_base = 800ms;
  Manager m(cfg);
  Spec crashy = Service("setTimeout(() => { throw new Error('boom'); }, 50); service.op('a', () => 1);", {"a"});
  crashy.keep_running = true;
  ASSERT_TRUE(m.EnsureRunning(crashy));
  for (int i = 0; i < 200 && m.GetState(crashy.id).status != "restarting"; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(m.GetState(crashy.id).status, "restarting");
  m.Stop(crashy.id, "stopped");
  std::this_thread::sleep_for(1500ms);
  State s = m.GetState(crashy.id);
  EXPECT_EQ(s.status, "stopped");
  EXPECT_EQ(s.pid, 0);
  auto log = Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find(" started (pid ") != std::string::npos; }), 1);
}

TEST_F(ManagerTest, IdleServicesStopAndCodeChangesReplaceTheWorker) {
  Config cfg = Base();
  std::vector<std::string> changes;
  std::mutex changes_mu;
  cfg.on_state_change = [&](const std::string&, const State& s) {
    std::lock_guard lk(changes_mu);
    changes.push_back(s.status);
  };
  Manager m(cfg);
  Spec idle = Echo();
  idle.idle_timeout = 300ms;
  ASSERT_TRUE(m.Call(base::Background(), idle, Req("echo")));
  for (int i = 0; i < 200 && m.GetState(idle.id).status == "running"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(m.GetState(idle.id).status, "stopped");
  auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "svcrun: echo stopped (idle)"), log.end());

  // A call in flight when the code changes ends with "code_changed".
  std::thread old_call([&] {
    auto r = m.Call(base::Background(), Echo(), Req("hold"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "code_changed");
  });
  while (m.GetState("app-echo").active_calls < 1) std::this_thread::sleep_for(5ms);
  const int64_t old_pid = m.GetState("app-echo").pid;
  Spec changed = Echo();
  changed.code_hash = "h2";
  EXPECT_EQ(m.Call(base::Background(), changed, Req("echo")).value_or("?"), "{}");
  old_call.join();
  State s = m.GetState("app-echo");
  EXPECT_EQ(s.code_hash, "h2");
  EXPECT_NE(s.pid, old_pid);
  m.Close();
  std::lock_guard lk(changes_mu);
  EXPECT_GE(std::count(changes.begin(), changes.end(), "running"), 2);
}

}  // namespace
}  // namespace fernwick::svcrun

namespace fernwick::svcrun {
namespace {

// A runner of the test's own that breaks the protocol in the ways a faulty
// runtime might.
constexpr const char* kMisbehaving = R"(
const write = (m) => process.stdout.write(typeof m === 'string' ? m : JSON.stringify(m) + '\n');
let boot = null;
let buf = '';
process.stdin.on('data', (c) => {
  buf += c;
  let i;
  while ((i = buf.indexOf('\n')) >= 0) {
    const line = buf.slice(0, i);
    buf = buf.slice(i + 1);
    const m = JSON.parse(line);
    if (!boot) {
      boot = m;
      if (m.serviceName === 'quits') process.exit(7);
      write('not json\n');
      write('[1,2]\n');
      write({type: 'surprise'});
      write({type: 'result', id: 'nobody', ok: true, value: 1});
      write({type: 'ready', ok: 'wrong type'});  // skipped: "ok" is no boolean
      write('\n');
      write({type: 'ready'});
      continue;
    }
    if (m.type !== 'invoke') continue;
    if (m.op === 'twice') {
      write({type: 'result', id: m.id, ok: true, value: 'first'});
      write({type: 'result', id: m.id, ok: true, value: 'second'});
    } else if (m.op === 'bare') {
      write({type: 'result', id: m.id});
    } else if (m.op === 'nullish') {
      write({type: 'result', id: m.id, ok: true});
    } else if (m.op === 'late') {
      setTimeout(() => write({type: 'result', id: m.id, ok: true, value: 'late'}), 300);
    } else if (m.op === 'last') {
      process.stdout.write(JSON.stringify({type: 'result', id: m.id, ok: true, value: 'unterminated'}));
      process.exit(0);
    }
  }
});
)";

class MisbehavingRunnerTest : public ManagerTest {
 protected:
  Config WithRunner() {
    Config c = Base();
    c.script_path = dir_.Sub("misbehave.cjs");
    EXPECT_TRUE(base::WriteFile(c.script_path, kMisbehaving, 0644));
    return c;
  }
  base::ScopedTempDir dir_{"fw-runner-"};
};

TEST_F(MisbehavingRunnerTest, FaultyLinesChangeNothingAndEachCallGetsOneAnswer) {
  Manager m(WithRunner());
  Spec s = Service("", {"twice", "bare", "nullish", "late", "last"}, "faulty");
  EXPECT_EQ(m.Call(base::Background(), s, Req("twice")).value_or("?"), "\"first\"");
  auto bare = m.Call(base::Background(), s, Req("bare"));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().code(), "service_failed");
  EXPECT_EQ(m.Call(base::Background(), s, Req("nullish")).value_or("?"), "null");
  CallRequest late = Req("late");
  late.timeout = 50ms;
  auto gone = m.Call(base::Background(), s, late);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code(), "timeout");
  std::this_thread::sleep_for(400ms);  // its late result arrives and is dropped
  EXPECT_EQ(m.GetState(s.id).status, "running");
  EXPECT_EQ(m.GetState(s.id).active_calls, 0);
  // A last line without line feed at the end of the output is still read.
  EXPECT_EQ(m.Call(base::Background(), s, Req("last")).value_or("?"), "\"unterminated\"");
}

TEST_F(MisbehavingRunnerTest, ARuntimeEndingBeforeReadyIsACrash) {
  Config cfg = WithRunner();
  cfg.max_crashes = 2;
  Manager m(cfg);
  Spec s = Service("", {"a"}, "quits");
  for (int i = 0; i < 2; ++i) {
    auto r = m.Call(base::Background(), s, Req("a"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "service_failed");
    EXPECT_EQ(r.error().message(), "The service runner ended while starting.");
  }
  EXPECT_EQ(m.GetState(s.id).status, "failed");
  auto failed = m.Call(base::Background(), s, Req("a"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "This service stopped after crashing too many times. Restart it in Fernwick Settings.");
}

TEST_F(ManagerTest, AStopFailsTheCallsInFlightWithItsReason) {
  Manager m(Base());
  ASSERT_TRUE(m.EnsureRunning(Echo()));
  std::vector<std::thread> calls;
  std::atomic<int> cut{0};
  for (int i = 0; i < 3; ++i) {
    calls.emplace_back([&] {
      auto r = m.Call(base::Background(), Echo(), Req("hold"));
      if (!r && r.error().code() == "uninstalled" && r.error().message() == "The service stopped.") ++cut;
    });
  }
  while (m.GetState("app-echo").active_calls < 3) std::this_thread::sleep_for(5ms);
  m.Stop("app-echo", "uninstalled");
  for (auto& t : calls) t.join();
  EXPECT_EQ(cut.load(), 3);
  EXPECT_EQ(m.GetState("app-echo").status, "stopped");
  auto log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "svcrun: echo stopped (uninstalled)"), log.end());
}

// The ends of calls begun without waiting, as their done functions got them.
class Ends {
 public:
  CallDone For(const std::string& name) {
    return [this, name](base::Result<std::string> r, std::vector<std::string> progress) {
      std::lock_guard lk(mu_);
      got_[name].push_back({std::move(r), std::move(progress)});
      cv_.notify_all();
    };
  }
  // The one end of name, waited for (a stuck call fails the test, it does not hang it).
  std::pair<base::Result<std::string>, std::vector<std::string>> Of(const std::string& name) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, 20s, [&] { return !got_[name].empty(); });
    if (got_[name].empty()) return {std::unexpected(base::Error("test: no end came")), {}};
    return got_[name].front();
  }
  size_t Count(const std::string& name) {
    std::lock_guard lk(mu_);
    return got_[name].size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<std::pair<base::Result<std::string>, std::vector<std::string>>>> got_;
};

TEST_F(ManagerTest, CallsBegunWithoutWaitingEndOnceWhateverEndsThem) {
  Manager m(Base());
  Ends ends;
  CallRequest echo = Req("echo", R"({"s":"x"})");
  echo.args_checked = true;
  // Nothing runs yet: the caller is told to call instead, and nothing starts.
  EXPECT_FALSE(m.Begin(base::Background(), Echo(), echo, ends.For("early")));
  EXPECT_EQ(m.GetState("app-echo").status, "stopped");
  ASSERT_TRUE(m.EnsureRunning(Echo()));
  CallRequest unchecked = Req("echo", R"({"s":"x"})");
  EXPECT_FALSE(m.Begin(base::Background(), Echo(), unchecked, ends.For("unchecked")));
  CallRequest unknown = Req("nothing");
  unknown.args_checked = true;
  EXPECT_FALSE(m.Begin(base::Background(), Echo(), unknown, ends.For("unknown")));

  // The answer, with the progress that came before it in one read or on its own.
  std::vector<std::string> alone;
  std::mutex alone_mu;
  echo.on_progress = [&](std::string_view d) {
    std::lock_guard lk(alone_mu);
    alone.emplace_back(d);
  };
  ASSERT_TRUE(m.Begin(base::Background(), Echo(), echo, ends.For("echo")));
  auto [value, with] = ends.Of("echo");
  EXPECT_EQ(value.value_or("?"), R"({"s":"x"})");
  {
    std::lock_guard lk(alone_mu);
    for (const std::string& d : alone) with.push_back(d);
  }
  EXPECT_EQ(with, std::vector<std::string>{R"({"seen":["s"]})"});
  // Read on the calling thread beside a descriptor telling of other work
  // there, or by the reading task once that is readable: one end each way.
  const int quiet = eventfd(0, EFD_CLOEXEC), other_work = eventfd(1, EFD_CLOEXEC);
  ASSERT_GE(quiet, 0);
  ASSERT_GE(other_work, 0);
  for (int i = 0; i < 20; ++i) {
    const std::string name = "here" + std::to_string(i);
    ASSERT_TRUE(m.Begin(base::Background(), Echo(), echo, ends.For(name), i % 2 == 0 ? quiet : other_work));
    EXPECT_EQ(ends.Of(name).first.value_or("?"), R"({"s":"x"})") << name;
  }
  close(quiet);
  close(other_work);

  // A cancel, the call's limit and a stop each end their call, once.
  CallRequest hold = Req("hold");
  hold.args_checked = true;
  base::Context cancel = base::WithCancel(base::Background());
  ASSERT_TRUE(m.Begin(cancel, Echo(), hold, ends.For("cancelled")));
  CallRequest limited = hold;
  limited.timeout = 100ms;
  ASSERT_TRUE(m.Begin(base::Background(), Echo(), limited, ends.For("limited")));
  EXPECT_EQ(ends.Of("limited").first.error().code(), "timeout");
  cancel.Cancel();
  auto cancelled = ends.Of("cancelled").first;
  EXPECT_EQ(cancelled.error().code(), "cancelled");
  EXPECT_EQ(cancelled.error().message(), "The call was stopped.");
  EXPECT_EQ(m.GetState("app-echo").active_calls, 0);
  // The service answers the next call.
  EXPECT_EQ(m.Call(base::Background(), Echo(), Req("echo")).value_or("?"), "{}");

  // Past the bound of calls in flight the caller is told to call (and is told busy then).
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) {
    names.push_back("held" + std::to_string(i));
    // Not begun while another write holds the service's pipe (the cancel
    // line of the call cancelled above, written by a chore of its own on a
    // loaded machine only now): it starts nothing then, and is begun again.
    bool begun = false;
    for (int tries = 0; !begun && tries < 2000; ++tries) {
      begun = m.Begin(base::Background(), Echo(), hold, ends.For(names.back()));
      if (!begun) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(begun) << names.back();
  }
  EXPECT_FALSE(m.Begin(base::Background(), Echo(), hold, ends.For("ninth")));
  EXPECT_EQ(m.Call(base::Background(), Echo(), Req("echo")).error().code(), "busy");
  m.Stop("app-echo", "uninstalled");
  for (const std::string& n : names) {
    auto r = ends.Of(n).first;
    EXPECT_EQ(r.error().code(), "uninstalled") << n;
    EXPECT_EQ(r.error().message(), "The service stopped.") << n;
  }
  for (const char* n : {"early", "unchecked", "unknown", "ninth"}) EXPECT_EQ(ends.Count(n), 0u) << n;
  for (const char* n : {"echo", "here0", "here19", "cancelled", "limited", "held0", "held7"})
    EXPECT_EQ(ends.Count(n), 1u) << n;
}

// A call read on the calling thread leaves the reading task asleep for a
// while (the next call most likely comes first); what the service says
// afterwards unasked still reaches the core, whether the task slept on or
// was back on the stream when it came: here a power call a moment after
// each answer, and the service's end after the last.
TEST_F(ManagerTest, WhatAServiceSaysUnaskedAfterACallReadByItsCallerIsRead) {
  Config cfg = Base();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> asked;
  cfg.on_power_call = [&](const base::Context&, const std::string&, const PowerCall& call) {
    std::lock_guard lk(mu);
    asked.push_back(call.args);
    cv.notify_all();
    return PowerReply{.ok = true, .value = "null"};
  };
  Manager m(cfg);
  Spec s = Service(R"(
service.op("later", (args) => {
  setTimeout(() => {
    service.power("files", "read", {path: args.path}).then(() => {
      if (args.last) setTimeout(() => { throw new Error("the service ends here"); }, 0);
    });
  }, args.ms);
  return "now";
});
)", {"later"});
  s.ops["later"].args["path"].type = "string";
  s.ops["later"].args["ms"].type = "number";
  s.ops["later"].args["last"].type = "boolean";
  ASSERT_TRUE(m.EnsureRunning(s));
  const int quiet = eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(quiet, 0);
  Ends ends;
  // At once, within the task's sleep, and well after it.
  const std::vector<int> delays = {0, 2, 20, 200};
  for (size_t i = 0; i < delays.size(); ++i) {
    const std::string name = "later" + std::to_string(i);
    CallRequest later = Req("later", fmt::format(R"({{"path":"{}","ms":{},"last":{}}})", name, delays[i],
                                                 i + 1 == delays.size() ? "true" : "false"));
    later.args_checked = true;
    // A call is not begun while another write to the service holds its
    // pipe (here the reply to the last call's power call): it starts
    // nothing then, and is begun again.
    bool begun = false;
    for (int tries = 0; !begun && tries < 2000; ++tries) {
      begun = m.Begin(base::Background(), s, later, ends.For(name), quiet);
      if (!begun) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(begun) << name;
    EXPECT_EQ(ends.Of(name).first.value_or("?"), R"("now")") << name;
    std::unique_lock lk(mu);
    // A power call never read fails the test; it does not hang it.
    EXPECT_TRUE(cv.wait_for(lk, 20s, [&] { return asked.size() == i + 1; })) << name;
    if (asked.size() == i + 1) {
      EXPECT_EQ(asked.back(), fmt::format(R"({{"path":"{}"}})", name));
    }
  }
  close(quiet);
  // The end of its output is read too: the service stopped on its own.
  for (int i = 0; i < 400 && m.GetState(s.id).status == "running"; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_NE(m.GetState(s.id).status, "running");
}

}  // namespace
}  // namespace fernwick::svcrun

namespace fernwick::svcrun {
namespace {

// PATH set for the length of a test (each test runs in a process of its own).
struct ScopedPath {
  std::string old;
  explicit ScopedPath(const std::string& dir) : old(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", dir.c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", old.c_str(), 1); }
};

TEST_F(ManagerTest, WithoutTheSandboxNothingStarts) {
  base::ScopedTempDir dir("fw-nobwrap-");
  ASSERT_TRUE(base::MkdirAll(dir.Sub("refusing")));
  // A bubblewrap of a machine that refuses namespaces, as bwrap words it.
  ASSERT_TRUE(base::WriteFile(dir.Sub("refusing/bwrap"),
                              "#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n", 0755));
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {dir.Sub("empty"), "Could not start the service runner: sandbox: bubblewrap (bwrap) is not installed"},
      {dir.Sub("refusing"), "Could not start the service runner: bwrap: No permissions to create a new namespace"},
  };
  for (const Case& c : cases) {
    ScopedPath path(c.path);
    Manager m(Base());
    auto r = m.Call(base::Background(), Echo(), Req("echo"));
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error().code(), "service_not_installed");
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(m.GetState("app-echo").pid, 0);
  }
}

// What one service may take of the manager and of the computer: its power
// calls are bounded and each is answered, other services start and answer
// beside it, and a runtime that takes memory without end is ended as a
// crash of its own while the manager serves on.

// A service that may fetch, its "echo" taking a text s, its "flood" the
// numbers n and held.
Spec Netted(std::string name, std::string code, std::vector<std::string> ops) {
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

TEST_F(ManagerTest, PowerCallsPastTheLimitAreAnsweredBusyAndHoldNoOtherServiceUp) {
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
  const Spec flood = Netted("flood", kFlood, {"flood", "echo"});
  const Spec other = Netted("other", kFlood, {"flood", "echo"});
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

TEST_F(ManagerTest, AServiceTakingMemoryWithoutEndStopsAsACrashOfItsOwn) {
  Config cfg = Base();
  std::mutex mu;
  std::vector<State> told;
  cfg.on_state_change = [&](const std::string&, const State& s) {
    std::lock_guard lk(mu);
    told.push_back(s);
  };
  Manager m(cfg);
  const Spec hog = Netted("hog", R"(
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
