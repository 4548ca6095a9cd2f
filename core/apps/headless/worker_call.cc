// One call on a running worker, and the idle timer armed when the last
// call ends.
#include "core/apps/headless/texts.h"
#include "core/apps/headless/worker.h"
#include "lib/base/encoding.h"

#include <thread>

namespace fernwick::svcrun {

namespace {
constexpr auto kSpin = std::chrono::microseconds(100);
}

base::Result<std::string> Worker::Call(const base::Context& parent, Duration limit, const CallRequest& req) {
  const std::string id = base::RandomHex(12);
  const base::Context ctx = base::WithCancel(parent);
  struct CancelOnReturn {
    base::Context ctx;
    ~CancelOnReturn() { ctx.Cancel(); }
  } cancel_on_return{ctx};
  auto entry = std::make_shared<CallEntry>();
  entry->progress = req.on_progress;
  {
    std::lock_guard lk(mu_);
    if (!stopping_.empty()) return std::unexpected(ServiceError(stopping_, kStoppedText));
    if (status_ != kRunning) return std::unexpected(ServiceError(kServiceCrashed, kNotRunningText));
    if (calls_.size() >= static_cast<size_t>(host_->config().max_concurrent_per_service)) {
      return std::unexpected(ServiceError(kBusy, kBusyText));
    }
    calls_[id] = entry;  // a call in flight keeps the idle timer from stopping the service
  }
  struct EndOnReturn {
    Worker* w;
    const std::string& id;
    ~EndOnReturn() { w->EndCall(id); }
  } end_on_return{this, id};

  Message invoke;
  invoke.type = "invoke";
  invoke.id = id;
  invoke.op = req.op;
  invoke.args = req.args;
  invoke.caller = CallerJSON(req.caller);
  if (!Send(EncodeLine(invoke))) {
    if (auto r = entry->result.TryRecv()) return std::move(*r);
    std::lock_guard lk(mu_);
    return std::unexpected(ServiceError(stopping_.empty() ? kServiceCrashed : std::string_view(stopping_), kStoppedText));
  }
  const auto deadline = limit > Duration::zero() ? base::DeadlineAfter(limit)
                                                 : std::chrono::steady_clock::time_point::max();
  // A small op answers within tens of microseconds: looking for its result
  // for a moment before sleeping saves the wake-up of this thread.
  const auto spin_until = std::chrono::steady_clock::now() + kSpin;
  do {
    if (auto r = entry->result.TryRecv()) return std::move(*r);
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < spin_until);
  if (auto r = entry->result.Recv(ctx, deadline)) return std::move(*r);
  if (auto r = entry->result.TryRecv()) return std::move(*r);
  Message cancel;
  cancel.type = "cancel";
  cancel.id = id;
  {
    std::lock_guard lk(mu_);
    entry->done = true;  // a later result for this call is dropped
  }
  (void)Send(EncodeLine(cancel));
  if (ctx.Done()) return std::unexpected(ContextError(ctx));
  return std::unexpected(ServiceError(kTimeout, kCallTimeoutText));
}

void Worker::EndCall(const std::string& id) {
  std::lock_guard lk(mu_);
  calls_.erase(id);
  if (spec_.keep_running || !calls_.empty() || status_ != kRunning || !stopping_.empty()) return;
  const Duration idle = spec_.idle_timeout > Duration::zero() ? spec_.idle_timeout : host_->config().default_idle_timeout;
  idle_at_ = base::DeadlineAfter(idle);
  if (idle_ == 0) ArmIdleLocked(idle);
}

void Worker::ArmIdleLocked(Duration d) {
  std::weak_ptr<Worker> weak = weak_from_this();
  idle_ = host_->timers().After(d, [weak] {
    if (auto self = weak.lock()) self->IdleFired();
  });
}

void Worker::IdleFired() {
  {
    std::lock_guard lk(mu_);
    idle_ = 0;
    if (!calls_.empty() || !stopping_.empty()) return;  // the next call's end arms it again
    const auto now = std::chrono::steady_clock::now();
    if (now < idle_at_) {
      ArmIdleLocked(idle_at_ - now);  // a call ended since the timer was armed
      return;
    }
  }
  auto self = shared_from_this();
  // The stop waits for the process; it runs as a task of its own so the
  // timers of other services keep their time.
  host_->Track([self] { self->host_->StopService(self->spec_.id, kReasonIdle); });
}

}  // namespace fernwick::svcrun
