#include "core/apps/app_ai/worker_agent.h"

#include <fmt/format.h>

#include "core/agents/folder_view/agyview.h"
#include "core/apps/app_ai/errors.h"
#include "lib/base/encoding.h"

namespace fernwick::appai {

namespace {

constexpr std::string_view kSignalled = "the agent was ended by a signal";

base::Error Gone() { return base::Error(std::string(kWorkerGone)); }

}  // namespace

base::Status AgentEnd(const appworker::Result& last) {
  if (last.code == appworker::kPermissionDenied) return base::Fail(std::string(kFolderDenied), kFolderDeniedCode);
  if (!last.code.empty()) return base::Fail(Gone());
  if (last.end.empty() || last.end == "exited") {
    // A run that exited without a status was ended by a signal: that is
    // no clean end, whatever the reason the worker gives.
    if (!last.exit && last.end == "exited") return base::Fail(std::string(kSignalled));
    if (!last.exit || *last.exit == 0) return base::Ok();
    return base::Failf("exit status {}", *last.exit);
  }
  return base::Failf("the agent was {}", last.end);
}

WorkerProc::WorkerProc(const base::Context& ctx, WorkerLink* link, std::string id, std::shared_ptr<Waiting> results,
                       runner::Sink* out,
                       runner::Sink* err, std::chrono::steady_clock::duration kill_wait)
    : link_(link),
      id_(std::move(id)),
      results_(std::move(results)),
      out_(out),
      err_(err),
      kill_wait_(kill_wait),
      run_(base::WithCancel(ctx)) {
  relay_ = std::thread([this] { Relay(run_); });
}

WorkerProc::~WorkerProc() {
  run_.Cancel();
  if (relay_.joinable()) relay_.join();
}

base::Status WorkerProc::Kill() {
  run_.Cancel();
  return base::Ok();
}

base::Status WorkerProc::Wait() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return done_; });
  return end_;
}

int WorkerProc::ExitCode() const {
  std::lock_guard lk(mu_);
  return exit_.value_or(-1);
}

void WorkerProc::SendKill() {
  appworker::Op kill{.id = base::RandomHandle(), .op = "kill", .kill = appworker::KillOp{.run = id_, .end = "stopped"}};
  (void)link_->Send(kill);
}

void WorkerProc::Relay(base::Context run) {
  std::optional<std::chrono::steady_clock::time_point> give_up;  // set once the kill is sent
  while (true) {
    appworker::Result got;
    Waiting::Got g = give_up ? results_->Next(base::Background(), give_up, &got) : results_->Next(run, std::nullopt, &got);
    if (g == Waiting::Got::kEnded) {
      SendKill();
      give_up = std::chrono::steady_clock::now() + kill_wait_;
      continue;
    }
    if (g == Waiting::Got::kTimedOut) {
      Finish(base::Fail(Gone()), std::nullopt);
      return;
    }
    const appworker::Result* r = &got;
    if (r->pid > 0) pid_.store(static_cast<int>(r->pid));
    if (!r->stream.empty()) {
      runner::Sink* to = r->stream == "stdout" ? out_ : r->stream == "stderr" ? err_ : nullptr;
      if (to && !r->chunk.empty()) to->Write(r->chunk);
    }
    if (r->done) {
      Finish(AgentEnd(*r), r->exit);
      return;
    }
  }
}

void WorkerProc::Finish(base::Status end, std::optional<int> exit) {
  results_->GiveUp();
  link_->Remove(id_, results_);
  std::lock_guard lk(mu_);
  end_ = std::move(end);
  exit_ = exit;
  done_ = true;
  cv_.notify_all();
}

base::Result<std::unique_ptr<runner::Process>> WorkerAgent::Start(const base::Context& ctx, runner::Spec spec,
                                                                  int64_t /*memory_limit*/) {
  appworker::Op op{.id = base::RandomHandle(),
                   .op = "exec",
                   .exec = appworker::ExecOp{.argv = std::move(spec.argv),
                                             .dir = std::move(spec.dir),
                                             .env = std::vector<std::string>(spec.env),
                                             .stdin_text = spec.stdin_bytes.value_or(""),
                                             .stream = true}};
  std::shared_ptr<Waiting> results = link_->Open(op.id, kRunResults);
  if (!results) return base::Fail(Gone());
  if (!link_->Send(op)) {
    results->GiveUp();
    link_->Remove(op.id, results);
    return base::Fail(Gone());
  }
  return std::unique_ptr<runner::Process>(
      std::make_unique<WorkerProc>(ctx, link_, op.id, std::move(results), spec.out, spec.err, kill_wait_));
}

base::Status WorkerAgent::CopyView(const base::Context& ctx, const std::string& folder, const std::string& view) {
  appworker::Op op{.op = "fs",
                   .fs = appworker::FSOp{.call = "copy-view", .root = folder, .path = view, .deny = link_->ConfigDir()}};
  WorkerAnswer a = link_->OpFor(ctx, std::chrono::duration_cast<std::chrono::milliseconds>(kCopyViewWait), op);
  const std::string& code = !a.code.empty() ? a.code : a.result.code;
  if (code.empty()) return base::Ok();
  if (code == appworker::kTooLarge) return base::Fail(std::string(agyview::kTooBig), agyview::kTooBigCode);
  if (code == appworker::kPermissionDenied) return base::Fail(std::string(kFolderDenied), kFolderDeniedCode);
  return base::Failf("the app could not copy the folder ({})", code);
}

}  // namespace fernwick::appai
