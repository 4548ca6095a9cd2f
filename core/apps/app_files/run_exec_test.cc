#include "core/apps/app_files/run_exec.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/apps/app_files/file_reply.h"

namespace fernwick::appfiles {
namespace {

using namespace std::chrono_literals;

// A window whose worker answers each exec with the results the test gives.
struct ScriptedWindow {
  std::mutex mu;
  std::vector<appworker::Op> ops;
  std::function<void(const appworker::Op&)> on_op;
  WorkerRelay relay{[this](const pageapps::Frame& f) {
    auto op = appworker::DecodeOp(f.data);
    if (!op) return false;
    {
      std::lock_guard lock(mu);
      ops.push_back(*op);
    }
    if (on_op) on_op(*op);
    return true;
  }};
  void Answer(appworker::Result r) {
    pageapps::Frame f;
    f.type = "worker";
    f.data = appworker::EncodeResult(r);
    relay.Frame(f);
  }
  std::vector<appworker::Op> Ops() {
    std::lock_guard lock(mu);
    return ops;
  }
};

TEST(Execute, FollowsARunFromItsStartToItsEnd) {
  ScriptedWindow win;
  std::vector<std::thread> answers;
  win.on_op = [&](const appworker::Op& op) {
    answers.emplace_back([&win, id = op.id] {
      win.Answer({.id = id, .stream = "stdout", .chunk = "h"});  // output may come before the start
      win.Answer({.id = id, .pid = 42});
      win.Answer({.id = id, .stream = "stdout", .chunk = "i\n"});
      win.Answer({.id = id, .done = true, .exit = 0, .end = "exited", .value = R"({"stdout":"aGkK","stderr":null})"});
    });
  };
  appworker::ExecOp exec{.argv = {"sh", "-c", "echo hi"}, .dir = "/", .stream = true};
  std::vector<int64_t> pids;
  std::string streamed;
  Executed e = Execute(win.relay, base::Background(), exec,
                       {.started = [&](int64_t pid) { pids.push_back(pid); },
                        .output = [&](const std::string& s, const std::string& b) { streamed += s + ":" + b + ";"; }});
  for (auto& t : answers) t.join();
  ASSERT_EQ(e.kind, Executed::kFinished);
  EXPECT_EQ(pids, (std::vector<int64_t>{42}));
  EXPECT_EQ(streamed, "stdout:h;stdout:i\n;");
  EXPECT_TRUE(win.relay.RanCommands());
  EXPECT_EQ(win.Ops().at(0).op, "exec");
  EXPECT_EQ(RunReply(e.result, ReplyEnd(e.result.end)), R"({"exitCode":0,"stdout":"hi\n","stderr":"","end":"exited"})");
}

TEST(Execute, ACancelledCallKillsItsRun) {
  for (bool revoked : {false, true}) {
    SCOPED_TRACE(revoked ? "revoked" : "stopped");
    ScriptedWindow win;
    base::Context ctx = base::WithCancel(base::Background());
    std::thread answer;
    win.on_op = [&](const appworker::Op& op) {
      if (op.op == "exec") {
        answer = std::thread([&win, &ctx, id = op.id] {
          win.Answer({.id = id, .pid = 7});
          ctx.Cancel();
        });
      } else if (op.op == "kill") {
        win.Answer({.id = op.kill->run, .done = true, .end = op.kill->end, .value = R"({"stdout":null,"stderr":null})"});
      }
    };
    Executed e = Execute(win.relay, ctx, appworker::ExecOp{.argv = {"sleep", "9"}, .dir = "/"},
                         {.revoked = [&] { return revoked; }});
    answer.join();
    ASSERT_EQ(e.kind, Executed::kFinished);
    EXPECT_EQ(e.result.end, revoked ? "revoked" : "stopped");
    EXPECT_EQ(RunReply(e.result, ReplyEnd(e.result.end)),
              std::string(R"({"exitCode":null,"stdout":"","stderr":"","end":")") + (revoked ? "revoked" : "stopped") + "\"}");
  }
}

TEST(Execute, ARunWhoseWorkerNeverAnswersAKillIsNotFinished) {
  ScriptedWindow win;
  base::Context ctx = base::WithCancel(base::Background());
  ctx.Cancel();
  Executed e = Execute(win.relay, ctx, appworker::ExecOp{.argv = {"x"}, .dir = "/"}, {}, 50ms);
  EXPECT_EQ(e.kind, Executed::kNotFinished);
  EXPECT_EQ(win.relay.waiting(), 0u);
  ScriptedWindow closed;
  closed.relay.Close();
  EXPECT_EQ(Execute(closed.relay, base::Background(), appworker::ExecOp{.argv = {"x"}, .dir = "/"}, {}).kind,
            Executed::kNotSent);
}

TEST(Execute, AWorkerThatWentAwayAfterTheStartEndsTheRunStopped) {
  ScriptedWindow win;
  std::thread answer;
  win.on_op = [&](const appworker::Op& op) {
    if (op.op != "exec") return;
    answer = std::thread([&win, id = op.id] {
      win.Answer({.id = id, .pid = 9});
      pageapps::Frame gone;
      gone.type = "worker";
      gone.name = "gone";
      win.relay.Frame(gone);
    });
  };
  Executed e = Execute(win.relay, base::Background(), appworker::ExecOp{.argv = {"x"}, .dir = "/"}, {});
  answer.join();
  ASSERT_EQ(e.kind, Executed::kFinished);
  EXPECT_EQ(e.result.code, "");
  EXPECT_EQ(e.result.end, "stopped");
  // Its commands went with it: no stop goes to the worker after it.
  const std::vector<appworker::Op> ops = win.Ops();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].op, "exec");
}

TEST(ReplyEnd, TheEndsAPageSees) {
  EXPECT_EQ(ReplyEnd("exited"), "exited");
  EXPECT_EQ(ReplyEnd("timeout"), "timeout");
  EXPECT_EQ(ReplyEnd("revoked"), "revoked");
  for (const char* e : {"", "code-change", "reload", "quit", "stopped"}) EXPECT_EQ(ReplyEnd(e), "stopped") << e;
}

TEST(LoggedArgv, KeepsWordsWithin2048Bytes) {
  const std::string half(1024, 'a');
  EXPECT_EQ(LoggedArgv({half, half}), (std::vector<std::string>{half, half}));
  EXPECT_EQ(LoggedArgv({half, half, "x", "y"}), (std::vector<std::string>{half, half, "…"}));
}

TEST(FileReplyValue, AnswersEachMethodInItsForm) {
  auto result = [](std::string value) { return appworker::Result{.id = "1", .done = true, .value = std::move(value)}; };
  // "hi" then a byte that is not UTF-8.
  EXPECT_EQ(FileReplyValue("readText", result("\"aGn/\"")), "\"hi\\ufffd\"");
  EXPECT_EQ(FileReplyValue("readBytes", result("\"aGn/\"")), "\"aGn/\"");
  EXPECT_EQ(FileReplyValue("stat", result(R"({"name":"a","kind":"file","size":2,"mtimeMs":5})")),
            R"({"name":"a","kind":"file","size":2,"mtimeMs":5})");
  EXPECT_EQ(FileReplyValue("stat", result("null")), "null");
  EXPECT_EQ(FileReplyValue("writeText", result("")), "");
}

}  // namespace
}  // namespace fernwick::appfiles
