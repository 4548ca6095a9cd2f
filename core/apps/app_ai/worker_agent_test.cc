#include "core/apps/app_ai/worker_agent.h"

#include <gtest/gtest.h>

#include "core/agents/folder_view/agyview.h"
#include "core/agents/tool_agents/run_program.h"
#include "core/apps/app_ai/errors.h"
#include "core/apps/app_ai/worker_testing.h"
#include "lib/base/file_util.h"

namespace fernwick::appai {
namespace {

using namespace std::chrono_literals;

class Collect : public runner::Sink {
 public:
  void Write(std::string_view bytes) override {
    std::lock_guard lk(mu_);
    text_ += bytes;
    ++writes_;
  }
  std::string Text() {
    std::lock_guard lk(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
  int writes_ = 0;
};

runner::Spec Shell(std::string script, runner::Sink* out = nullptr, runner::Sink* err = nullptr) {
  return runner::Spec{.argv = {"/bin/sh", "-c", std::move(script)},
                      .dir = "/",
                      .env = {"PATH=/usr/bin:/bin"},
                      .out = out,
                      .err = err};
}

TEST(WorkerAgent, EndsAsTheWorkerReportsTheRun) {
  struct Case {
    std::string script;
    std::string error;  // "" for success
    int exit;
  };
  const std::vector<Case> cases = {
      {"exit 0", "", 0},
      {"exit 2", "exit status 2", 2},
      {"kill -9 $$", "the agent was ended by a signal", -1},
  };
  for (const auto& c : cases) {
    testing::InProcessWorker worker;
    WorkerAgent agent(&worker);
    auto proc = agent.Start(base::Background(), Shell(c.script), 0);
    ASSERT_TRUE(proc) << proc.error().message();
    auto st = (*proc)->Wait();
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.script << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << c.script;
      EXPECT_EQ(st.error().message(), c.error) << c.script;
    }
    EXPECT_EQ((*proc)->ExitCode(), c.exit) << c.script;
    EXPECT_GT((*proc)->Pid(), 0) << c.script;
  }
}

TEST(WorkerAgent, RunsTheExecStreamedWithItsInputAndOutput) {
  testing::InProcessWorker worker;
  WorkerAgent agent(&worker);
  Collect out, err;
  runner::Spec spec = Shell("cat; printf 'to err' >&2; printf ' done'", &out, &err);
  spec.stdin_bytes = "from stdin";
  auto proc = agent.Start(base::Background(), std::move(spec), 0);
  ASSERT_TRUE(proc);
  ASSERT_TRUE((*proc)->Wait());
  EXPECT_EQ(out.Text(), "from stdin done");
  EXPECT_EQ(err.Text(), "to err");
  auto sent = worker.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].op, "exec");
  ASSERT_TRUE(sent[0].exec);
  EXPECT_TRUE(sent[0].exec->stream);
  EXPECT_EQ(sent[0].exec->timeout_ms, 0);
  EXPECT_EQ(sent[0].exec->env, std::vector<std::string>{"PATH=/usr/bin:/bin"});
  EXPECT_EQ(sent[0].id.size(), 32u);
}

TEST(WorkerAgent, TheAIToolsReadItsLinesAsFromALocalProgram) {
  testing::InProcessWorker worker;
  WorkerAgent agent(&worker);
  std::vector<std::string> lines;
  aitools::Proc p{.argv = {"/bin/sh", "-c", "echo one; echo two; echo three"},
                  .dir = "/",
                  .env = {},
                  .start = &agent,
                  .line = [&](std::string_view l) {
                    lines.emplace_back(l);
                    return true;
                  }};
  auto r = aitools::RunProgram(base::Background(), p);
  EXPECT_TRUE(r.status) << r.status.error().message();
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(WorkerAgent, CancellingTheCallerKillsTheRunInTheWorker) {
  testing::InProcessWorker worker;
  WorkerAgent agent(&worker);
  base::Context ctx = base::WithCancel(base::Background());
  auto proc = agent.Start(ctx, Shell("sleep 30"), 0);
  ASSERT_TRUE(proc);
  ctx.Cancel();
  auto st = (*proc)->Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "the agent was stopped");
  bool killed = false;
  for (const auto& op : worker.Sent()) {
    if (op.op == "kill" && op.kill) killed = op.kill->end == "stopped" && op.kill->run == worker.Sent()[0].id;
  }
  EXPECT_TRUE(killed);
}

TEST(WorkerAgent, AWorkerThatNeverAnswersTheKillIsGivenUp) {
  testing::InProcessWorker worker;
  worker.SwallowKills();
  WorkerAgent agent(&worker, 200ms);
  base::Context ctx = base::WithCancel(base::Background());
  auto proc = agent.Start(ctx, Shell("sleep 30"), 0);
  ASSERT_TRUE(proc);
  ctx.Cancel();
  auto st = (*proc)->Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), kWorkerGone);
}

TEST(WorkerAgent, AWindowGoneEndsTheRunAndAClosedOneStartsNothing) {
  {
    testing::InProcessWorker worker;
    WorkerAgent agent(&worker);
    auto proc = agent.Start(base::Background(), Shell("sleep 30"), 0);
    ASSERT_TRUE(proc);
    worker.Gone();
    auto st = (*proc)->Wait();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), kWorkerGone);
  }
  testing::InProcessWorker worker;
  worker.Close();
  WorkerAgent agent(&worker);
  auto proc = agent.Start(base::Background(), Shell("exit 0"), 0);
  ASSERT_FALSE(proc);
  EXPECT_EQ(proc.error().message(), kWorkerGone);
  EXPECT_TRUE(worker.Sent().empty());
}

TEST(WorkerAgent, EndErrorsOfLastResults) {
  struct Case {
    appworker::Result last;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{.done = true, .exit = 0, .end = "exited"}, ""},
      {{.done = true, .end = ""}, ""},
      {{.done = true, .end = "exited"}, "the agent was ended by a signal"},
      {{.done = true, .exit = 7, .end = "exited"}, "exit status 7"},
      {{.done = true, .end = "timeout"}, "the agent was timeout"},
      {{.done = true, .end = "quit"}, "the agent was quit"},
      {{.done = true, .code = "permission_denied"}, std::string(kFolderDenied)},
      {{.done = true, .code = "io_error"}, std::string(kWorkerGone)},
      {{.done = true, .code = "not_found"}, std::string(kWorkerGone)},
  };
  for (const auto& c : cases) {
    auto st = AgentEnd(c.last);
    EXPECT_EQ(st ? "" : st.error().message(), c.error) << c.last.end << c.last.code;
  }
}

TEST(WorkerAgent, CopyViewGoesToTheWorkerAndKeepsTheCopiersOwnTooBigError) {
  base::ScopedTempDir tmp("appai-view-");
  const std::string* dir = &tmp.path();
  const std::string src = *dir + "/src", view = *dir + "/view";
  ASSERT_TRUE(base::MkdirAll(src, 0700));
  ASSERT_TRUE(base::WriteFile(src + "/a.txt", "alpha", 0600));
  ASSERT_TRUE(base::MkdirAll(*dir + "/config", 0700));
  {
    testing::InProcessWorker worker(*dir + "/config");
    WorkerAgent agent(&worker);
    auto st = agent.CopyView(base::Background(), src, view);
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(base::ReadFile(view + "/a.txt").value_or(""), "alpha");
    auto sent = worker.Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].fs);
    EXPECT_EQ(sent[0].fs->call, "copy-view");
    EXPECT_EQ(sent[0].fs->deny, *dir + "/config");
  }
  struct Case {
    std::string code, error;
  };
  for (const auto& c : std::vector<Case>{{"too_large", std::string(agyview::kTooBig)},
                                         {"permission_denied", std::string(kFolderDenied)},
                                         {"io_error", "the app could not copy the folder (io_error)"}}) {
    testing::InProcessWorker worker;
    worker.AnswerFS([&](const appworker::FSOp&) { return appworker::FSAnswer{"", c.code}; });
    WorkerAgent agent(&worker);
    auto st = agent.CopyView(base::Background(), src, view + "2");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.error);
    EXPECT_EQ(st.error().Is(agyview::kTooBigCode), c.code == "too_large");
  }
}

}  // namespace
}  // namespace fernwick::appai
