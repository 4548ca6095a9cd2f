#include "core/apps/app_files/worker_relay.h"

#include <utility>
#include <vector>

#include "lib/base/encoding.h"
#include "lib/json/reader.h"

namespace fernwick::appfiles {

bool Waiter::Offer(appworker::Result r) {
  {
    std::lock_guard lock(mu_);
    if (gave_up_ || final_) return false;
    if (r.done) {
      final_ = std::move(r);
    } else if (queue_.size() >= capacity_) {
      ++dropped_;
      return false;
    } else {
      queue_.push_back(std::move(r));
    }
  }
  cv_.notify_all();
  return true;
}

void Waiter::Fail(const std::string& id) {
  appworker::Result r;
  r.id = id;
  r.done = true;
  r.code = std::string(appworker::kIOError);
  (void)Offer(std::move(r));
}

Waiter::Got Waiter::Next(const base::Context& ctx, std::optional<std::chrono::steady_clock::time_point> deadline,
                         appworker::Result* out) {
  {
    std::lock_guard lock(mu_);
    woken_ = false;
  }
  // The hook keeps the waiter alive: it may still run after Next returned.
  const uint64_t hook = ctx.OnDone([self = shared_from_this()] {
    {
      std::lock_guard lock(self->mu_);
      self->woken_ = true;
    }
    self->cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  auto ready = [&] { return !queue_.empty() || final_.has_value() || woken_; };
  if (deadline) {
    (void)cv_.wait_until(lock, *deadline, ready);
  } else {
    cv_.wait(lock, ready);
  }
  Got got = Got::kTimedOut;
  if (!queue_.empty()) {
    *out = std::move(queue_.front());
    queue_.pop_front();
    got = Got::kResult;
  } else if (final_) {
    *out = std::move(*final_);
    final_.reset();
    gave_up_ = true;  // nothing comes after the last result
    got = Got::kResult;
  } else if (woken_) {
    got = Got::kEnded;
  }
  lock.unlock();
  (void)ctx.RemoveOnDone(hook);
  return got;
}

void Waiter::GiveUp() {
  std::lock_guard lock(mu_);
  gave_up_ = true;
  queue_.clear();
  final_.reset();
}

size_t Waiter::dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

pageapps::Frame WorkerFrame(const appworker::Op& op) {
  pageapps::Frame f;
  f.type = "worker";
  f.data = appworker::EncodeOp(op);
  return f;
}

std::shared_ptr<Waiter> WorkerRelay::Open(const std::string& id, size_t capacity) {
  std::lock_guard lock(mu_);
  if (closed_) return nullptr;
  auto w = std::make_shared<Waiter>(capacity);
  waiters_[id] = w;
  return w;
}

void WorkerRelay::Remove(const std::string& id, const std::shared_ptr<Waiter>& w) {
  w->GiveUp();
  std::lock_guard lock(mu_);
  auto it = waiters_.find(id);
  if (it != waiters_.end() && it->second == w) waiters_.erase(it);
}

void WorkerRelay::Bind(pageapps::SendFn send) {
  std::lock_guard lock(mu_);
  if (!send_) send_ = std::move(send);
}

bool WorkerRelay::Send(const appworker::Op& op) {
  pageapps::SendFn send;
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    send = send_;
  }
  return send && send(WorkerFrame(op));
}

Outcome WorkerRelay::Call(const base::Context& ctx, std::chrono::milliseconds limit, appworker::Op op) {
  op.id = base::RandomHandle();
  std::shared_ptr<Waiter> w = Open(op.id, 1);
  Outcome out;
  if (!w) {
    out.code = std::string(appworker::kIOError);
    return out;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (!Send(op)) {
    Remove(op.id, w);
    out.code = std::string(appworker::kIOError);
    return out;
  }
  switch (w->Next(ctx, deadline, &out.result)) {
    case Waiter::Got::kResult:
      break;
    case Waiter::Got::kEnded:
      out.code = std::string(appworker::kStopped);
      break;
    case Waiter::Got::kTimedOut:
      out.code = std::string(appworker::kIOError);
      break;
  }
  Remove(op.id, w);
  return out;
}

void WorkerRelay::Frame(const pageapps::Frame& f) {
  if (f.name == "gone") {
    Gone(f.data);
    return;
  }
  auto r = appworker::DecodeResult(f.data);
  if (!r || r->id.empty()) return;
  std::shared_ptr<Waiter> w;
  {
    std::lock_guard lock(mu_);
    auto it = waiters_.find(r->id);
    if (it == waiters_.end()) return;
    w = it->second;
    if (r->done) waiters_.erase(it);
  }
  (void)w->Offer(std::move(*r));
}

bool WorkerRelay::EndWaiting(const json::Value* ids) {
  std::vector<std::pair<std::string, std::shared_ptr<Waiter>>> taken;
  bool ran = false;
  {
    std::lock_guard lock(mu_);
    ran = ran_commands_;
    if (ids == nullptr) {
      for (auto& [id, w] : waiters_) taken.emplace_back(id, std::move(w));
      waiters_.clear();
    } else {
      for (const json::Value& id : ids->array()) {
        if (!id.IsString()) continue;
        auto it = waiters_.find(std::string(id.StringOr("")));
        if (it == waiters_.end()) continue;
        taken.emplace_back(it->first, std::move(it->second));
        waiters_.erase(it);
      }
    }
  }
  for (auto& [id, w] : taken) w->Fail(id);
  return ran;
}

void WorkerRelay::Gone(std::string_view data) {
  // {"ids":[...]}: the requests the worker that went away held; anything
  // else names none, and every waiting request ends.
  std::optional<json::Value> said;
  if (auto v = json::Read(data); v && std::as_const(*v)["ids"].IsArray()) said = std::move(*v);
  (void)EndWaiting(said ? &std::as_const(*said)["ids"] : nullptr);
}

void WorkerRelay::FailAll() {
  if (EndWaiting(nullptr)) SendStopAll(std::string(appworker::kStopped));
}

void WorkerRelay::Close() {
  FailAll();
  std::lock_guard lock(mu_);
  closed_ = true;
}

void WorkerRelay::MarkRanCommands() {
  std::lock_guard lock(mu_);
  ran_commands_ = true;
}

bool WorkerRelay::RanCommands() const {
  std::lock_guard lock(mu_);
  return ran_commands_;
}

void WorkerRelay::NewLoad() {
  std::lock_guard lock(mu_);
  ran_commands_ = false;
}

void WorkerRelay::StopCommands(const std::string& reason) {
  if (RanCommands()) SendStopAll(reason);
}

void WorkerRelay::SendStopAll(const std::string& reason) {
  appworker::Op stop;
  stop.id = base::RandomHandle();
  stop.op = "stop-all";
  stop.kill = appworker::KillOp{.run = "", .end = reason};
  (void)Send(stop);
}

bool WorkerRelay::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

size_t WorkerRelay::waiting() const {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

}  // namespace fernwick::appfiles
