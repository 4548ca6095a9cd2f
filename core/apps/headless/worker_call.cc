// One call on a running worker, and the idle timer armed when the last
// call ends.
#include "core/apps/headless/texts.h"
#include "core/apps/headless/worker.h"


namespace fernwick::svcrun {


std::string Worker::NextCallId() {
  static constexpr char kHex[] = "0123456789abcdef";
  uint64_t tail = 0;
  for (size_t i = 4; i < 12; ++i) tail = tail << 8 | static_cast<uint8_t>(id_base_[i]);
  tail += next_call_.fetch_add(1, std::memory_order_relaxed);
  std::string id(24, '0');
  for (size_t i = 0; i < 4; ++i) {
    const auto b = static_cast<uint8_t>(id_base_[i]);
    id[2 * i] = kHex[b >> 4];
    id[2 * i + 1] = kHex[b & 15];
  }
  for (size_t i = 24; i-- > 8;) {
    id[i] = kHex[tail & 15];
    tail >>= 4;
  }
  return id;
}

base::Result<std::string> Worker::Call(const base::Context& ctx, Duration limit, const CallRequest& req) {
  const std::string id = NextCallId();
  auto entry = std::make_shared<CallEntry>();
  entry->progress = req.on_progress;
  entry->hold = req.progress_with_answer != nullptr;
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

  const auto deadline = limit > Duration::zero() ? base::DeadlineAfter(limit)
                                                 : std::chrono::steady_clock::time_point::max();
  if (!Send(InvokeLine(id, req.op, req.args, req.caller))) {
    if (auto r = entry->result.TryTake()) return std::move(*r);
    std::lock_guard lk(mu_);
    return std::unexpected(ServiceError(stopping_.empty() ? kServiceCrashed : std::string_view(stopping_), kStoppedText));
  }
  // The turn is taken once the invoke went out (a write that waits for the
  // runtime must never hold it: the runtime may be waiting for its output
  // to be read) and before what the caller does beside the call (on_sent),
  // which then delays neither the reading of the answer nor its handing
  // over: the reading task cannot take the answer meanwhile and pass it on
  // from another thread.
  const bool own = TakeTurnFor(deadline);
  if (req.on_sent) req.on_sent();
  std::optional<base::Result<std::string>> got;
  if (own) got = ReadOwnAnswer(ctx, *entry);
  if (!got) got = entry->result.Take(ctx, deadline);
  if (!got) got = entry->result.TryTake();
  if (got) {
    if (req.progress_with_answer) {
      std::lock_guard lk(mu_);
      for (std::string& d : entry->held) req.progress_with_answer->push_back(std::move(d));
      entry->held.clear();
    }
    return std::move(*got);
  }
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

bool Worker::TakeTurnFor(std::chrono::steady_clock::time_point deadline) {
  // A limit that ends within the turn is waited for exactly, on the channel.
  if (deadline != std::chrono::steady_clock::time_point::max() &&
      deadline - std::chrono::steady_clock::now() < 2 * ReadTurn::kCallerHold) {
    return false;
  }
  return turn_->TryTake();  // someone reads: the answer is handed over
}

std::optional<base::Result<std::string>> Worker::ReadOwnAnswer(const base::Context& ctx, CallEntry& entry) {
  LineReader& reader = turn_->reader();
  std::optional<base::Result<std::string>> got;
  for (;;) {
    // The stream's end is the reading task's to handle: it reaps the process.
    if (HandleLines(reader)) break;
    if ((got = entry.result.TryTake())) break;
    if (ctx.Done() || !turn_->CallerWait()) break;
    reader.Fill();
  }
  bool others;
  {
    std::lock_guard lk(mu_);
    others = calls_.size() > 1;  // besides this one
  }
  // Without its answer, or with other calls waiting, the task reads on at once.
  turn_->Give(!got || others);
  return got;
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
  host_->Track(TaskKind::kChore, [self] { self->host_->StopService(self->spec_.id, kReasonIdle); });
}

}  // namespace fernwick::svcrun
