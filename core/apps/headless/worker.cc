#include "core/apps/headless/worker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/apps/headless/texts.h"
#include "lib/base/process.h"

namespace fernwick::svcrun {

using namespace std::chrono_literals;

base::Error ContextError(const base::Context& ctx) {
  auto err = ctx.Err();
  if (!err && err.error().Is(base::kTimeout)) return ServiceError(kTimeout, kCallTimeoutText);
  return ServiceError(kCancelled, kCallCancelledText);
}

Worker::~Worker() {
  std::lock_guard lk(write_mu_);
  if (in_fd_ >= 0) close(in_fd_);
}

base::Error Worker::Failed(base::Error err) {
  if (err.code().empty()) err = ServiceError(kServiceFailed, err.message());
  {
    std::lock_guard lk(mu_);
    if (!start_err_) start_err_ = err;
    last_error_ = err.message();
    if (status_ != kRunning) status_ = kStopped;
  }
  ready_.Raise();
  return err;
}

base::Result<const Signal*> Worker::Usable(const std::string& code_hash) {
  std::lock_guard lk(mu_);
  if (spec_.code_hash != code_hash && status_ != kStopped) return std::unexpected(ServiceError(kCodeChanged));
  if (stopping_.empty() && (status_ == kStarting || status_ == kRunning)) return &ready_;
  return nullptr;
}

bool Worker::Serves(const std::string& code_hash) {
  std::lock_guard lk(mu_);
  return status_ == kRunning && stopping_.empty() && !start_err_ && spec_.code_hash == code_hash;
}

State Worker::Snapshot() {
  std::lock_guard lk(mu_);
  State s;
  s.service_id = spec_.id;
  s.service_name = spec_.name;
  s.status = status_;
  s.pid = pid_;
  s.started_at = started_at_;
  s.last_error = last_error_;
  s.active_calls = static_cast<int>(calls_.size());
  s.keep_running = spec_.keep_running;
  s.code_hash = spec_.code_hash;
  return s;
}

bool Worker::Running() {
  std::lock_guard lk(mu_);
  return status_ == kRunning;
}

std::optional<base::Error> Worker::StartErr() {
  std::lock_guard lk(mu_);
  return start_err_;
}

base::Status Worker::Send(const std::string& line) {
  std::lock_guard lk(write_mu_);
  if (in_fd_ < 0) return base::Fail("svcrun: the service's input is closed", base::kClosed);
  auto st = base::WritePipeAll(in_fd_, line, "svcrun: write to the service");
  if (closing_) {
    close(in_fd_);
    in_fd_ = -1;
  }
  return st;
}

void Worker::CloseInput() {
  std::unique_lock lk(write_mu_, std::try_to_lock);
  if (!lk.owns_lock()) {
    // A write is under way (the runtime may not be reading): the writer
    // closes the input when it is done, at the latest once the runtime is
    // killed and the write fails.
    closing_ = true;
    return;
  }
  closing_ = true;
  if (in_fd_ >= 0) {
    close(in_fd_);
    in_fd_ = -1;
  }
}

void Worker::KillTreeLocked() {
  if (!started_ || exited_ || pid_ <= 0) return;
  ::kill(-static_cast<pid_t>(pid_), SIGKILL);
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
}

void Worker::KillTree() {
  std::lock_guard lk(mu_);
  KillTreeLocked();
}

void Worker::WaitExit() {
  {
    std::lock_guard lk(mu_);
    if (!started_ || !reading_) return;
  }
  if (read_done_.Wait(base::Background(), base::DeadlineAfter(2s))) return;
  KillTree();
  read_done_.Wait(base::Background(), base::DeadlineAfter(2s));
}

base::Status Worker::Start(const base::Context& ctx) {
  const Config& cfg = host_->config();
  if (cfg.node_path.empty() || cfg.script_path.empty()) {
    return std::unexpected(Failed(ServiceError(kNotInstalled, kNoRuntimeText)));
  }
  if (host_->Closed()) return std::unexpected(Failed(ServiceError(kHostStopped, kShuttingDownText)));
  auto proc = host_->launcher().Start();
  if (!proc) {
    return std::unexpected(
        Failed(ServiceError(kNotInstalled, std::string(kRunnerStartPrefix) + proc.error().message())));
  }
  const int64_t pid = proc->pid();
  host_->Log(fmt::format("svcrun: {} started (pid {})", spec_.name, pid));
  const int in = fcntl(proc->stdin_fd(), F_DUPFD_CLOEXEC, 3);
  if (in < 0) {
    int err = errno;
    proc->KillGroup(SIGKILL);
    return std::unexpected(Failed(ServiceError(kServiceFailed, base::Error::FromErrno("svcrun: pipe", err).message())));
  }
  proc->CloseStdin();
  // Writes that must go out wait for room themselves (WritePipeAll); a
  // call begun without waiting goes only when there is room (Begin).
  (void)::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) | O_NONBLOCK);
  std::string stopped_meanwhile;
  {
    std::lock_guard wl(write_mu_);
    std::lock_guard lk(mu_);
    stopped_meanwhile = stopping_;
    if (stopped_meanwhile.empty()) {
      in_fd_ = in;
      proc_ = std::move(*proc);
      turn_ = std::make_unique<ReadTurn>(proc_.stdout_fd(), static_cast<size_t>(cfg.max_reply_bytes));
      started_ = true;
      pid_ = pid;
      started_at_ = std::chrono::system_clock::now();
      status_ = kStarting;
    }
  }
  if (!stopped_meanwhile.empty()) {
    close(in);
    return std::unexpected(Failed(ServiceError(stopped_meanwhile, kStoppedText)));  // the Process kills and reaps
  }
  auto self = shared_from_this();
  {
    std::lock_guard lk(mu_);
    reading_ = true;
  }
  if (!host_->Track(TaskKind::kRead, [self] { self->ReadLoop(); })) {
    {
      std::lock_guard lk(mu_);
      reading_ = false;
      KillTreeLocked();
    }
    if (host_->Closed()) return std::unexpected(Failed(ServiceError(kHostStopped, kShuttingDownText)));
    return std::unexpected(Failed(ServiceError(kServiceFailed, kBootWriteText)));  // too many tasks at once
  }
  if (!Send(BootLine(spec_))) {
    Stop(kServiceFailed);
    return std::unexpected(Failed(ServiceError(kServiceFailed, kBootWriteText)));
  }
  const bool raised = ready_.Wait(ctx, base::DeadlineAfter(cfg.start_timeout));
  if (!raised) {
    if (ctx.Done()) {
      base::Error err = ContextError(ctx);
      Stop(err.code());
      return std::unexpected(Failed(err));
    }
    Stop(kTimeout);
    return std::unexpected(Failed(ServiceError(kTimeout, kStartTimeoutText)));
  }
  if (auto err = StartErr()) {
    WaitExit();
    return std::unexpected(*err);
  }
  {
    std::lock_guard lk(mu_);
    if (status_ == kRunning) return base::Ok();
  }
  return std::unexpected(Failed(ServiceError(kServiceFailed, kEndedStartingText)));
}

void Worker::Stop(std::string_view reason) {
  std::map<std::string, std::shared_ptr<CallEntry>> calls;
  std::map<std::string, PowerEntry> power;
  {
    std::lock_guard lk(mu_);
    if (!stopping_.empty()) return;
    stopping_ = std::string(reason);
    if (idle_ != 0) host_->timers().Cancel(idle_);
    idle_ = 0;
    calls.swap(calls_);
    power.swap(power_);
  }
  CloseInput();
  for (auto& [id, c] : calls) {
    bool deliver = false;
    {
      std::lock_guard lk(mu_);
      deliver = !c->done;
      c->done = true;
    }
    if (deliver) c->result.Put(std::unexpected(ServiceError(reason, kStoppedText)));
  }
  for (auto& [id, p] : power) p.ctx.Cancel();
  ready_.Raise();
  WaitExit();
  {
    std::lock_guard lk(mu_);
    status_ = kStopped;
  }
  host_->Log(fmt::format("svcrun: {} stopped ({})", spec_.name, reason));
  host_->RemoveWorker(spec_.id, this);
  host_->NotifyState(spec_.id);
}

}  // namespace fernwick::svcrun
