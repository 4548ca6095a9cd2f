// Tests only: a window's worker link whose worker runs in this process.
// Every operation goes through the worker protocol's own line form (encoded
// and decoded again) to the worker's run table and file operations, and
// every result back through its result line, so the results a run sees
// are those of a real --app-worker. Kills can be swallowed (a worker that
// never answers them) and the window closed.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "core/apps/app_ai/worker_link.h"
#include "core/apps/worker/files.h"
#include "core/apps/worker/runs.h"
#include "lib/base/chan.h"
#include "lib/base/encoding.h"
#include "lib/base/thread_set.h"

namespace fernwick::appai::testing {

// A request's results on a channel; one that gave up takes no more.
class ChanWaiting : public Waiting {
 public:
  explicit ChanWaiting(size_t room) : results_(room) {}
  Got Next(const base::Context& ctx, std::optional<std::chrono::steady_clock::time_point> deadline,
           appworker::Result* out) override {
    auto r = deadline ? results_.Recv(ctx, *deadline) : results_.Recv(ctx);
    if (r) {
      *out = std::move(*r);
      return Got::kResult;
    }
    return ctx.Done() ? Got::kEnded : Got::kTimedOut;
  }
  void GiveUp() override { results_.Close(); }
  // Blocks while full, as the window's reader hands results over.
  bool Offer(appworker::Result r) { return results_.Send(std::move(r)); }
  bool TryOffer(appworker::Result r) { return results_.TrySend(std::move(r)); }

 private:
  base::Chan<appworker::Result> results_;
};

class InProcessWorker : public WorkerLink {
 public:
  explicit InProcessWorker(std::string config = "/nonexistent-config")
      : config_(std::move(config)),
        runs_([this](const appworker::Result& r) { Deliver(r); }, procsweep::ForWorker(), nullptr) {}
  ~InProcessWorker() override { runs_.Shutdown(); }

  std::shared_ptr<Waiting> Open(const std::string& id, size_t room) override {
    std::lock_guard lk(mu_);
    if (closed_) return nullptr;
    auto w = std::make_shared<ChanWaiting>(room);
    waiters_[id] = w;
    return w;
  }
  void Remove(const std::string& id, const std::shared_ptr<Waiting>& w) override {
    std::lock_guard lk(mu_);
    if (auto it = waiters_.find(id); it != waiters_.end() && it->second == w) waiters_.erase(it);
  }
  bool Send(const appworker::Op& given) override {
    auto op = appworker::DecodeOp(appworker::EncodeOp(given));
    if (!op) return false;
    {
      std::lock_guard lk(mu_);
      if (closed_) return false;
      sent_.push_back(*op);
      if (op->op == "kill" && swallow_kills_) return true;
    }
    if (op->op == "exec") {
      runs_.Exec(op->id, op->exec);
    } else if (op->op == "kill") {
      kills_.Go([this, op = *op] { runs_.Kill(op.id, op.kill); });
    } else if (op->op == "fs" && op->fs) {
      appworker::FSAnswer a = fs_answer_ ? fs_answer_(*op->fs) : appworker::PerformFS(base::Background(), *op->fs, {});
      Deliver({.id = op->id, .done = true, .value = a.value, .code = a.code});
    }
    return true;
  }
  WorkerAnswer OpFor(const base::Context& ctx, std::chrono::milliseconds limit, appworker::Op op) override {
    op.id = base::RandomHandle();
    auto w = Open(op.id, 1);
    if (!w) return {"io_error", {}};
    WorkerAnswer a;
    if (!Send(op)) {
      a.code = "io_error";
    } else {
      Waiting::Got g = w->Next(ctx, std::chrono::steady_clock::now() + limit, &a.result);
      if (g != Waiting::Got::kResult) a.code = g == Waiting::Got::kEnded ? "stopped" : "io_error";
    }
    w->GiveUp();
    Remove(op.id, w);
    return a;
  }
  std::string ConfigDir() const override { return config_; }

  // The window's worker went away: every waiter gets a last io_error.
  void Gone() {
    std::map<std::string, std::shared_ptr<ChanWaiting>> taken;
    {
      std::lock_guard lk(mu_);
      taken.swap(waiters_);
    }
    for (auto& [id, w] : taken) w->TryOffer({.id = id, .done = true, .code = "io_error"});
  }
  void Close() {
    std::lock_guard lk(mu_);
    closed_ = true;
  }
  void SwallowKills() {
    std::lock_guard lk(mu_);
    swallow_kills_ = true;
  }
  // Answers fs operations instead of the worker's file calls.
  void AnswerFS(std::function<appworker::FSAnswer(const appworker::FSOp&)> fn) { fs_answer_ = std::move(fn); }
  std::vector<appworker::Op> Sent() {
    std::lock_guard lk(mu_);
    return sent_;
  }

 private:
  void Deliver(const appworker::Result& given) {
    auto r = appworker::DecodeResult(appworker::EncodeResult(given));
    if (!r) return;
    std::shared_ptr<ChanWaiting> to;
    {
      std::lock_guard lk(mu_);
      auto it = waiters_.find(r->id);
      if (it == waiters_.end()) return;
      to = it->second;
      if (r->done) waiters_.erase(it);
    }
    (void)to->Offer(*r);
  }

  std::string config_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<ChanWaiting>> waiters_;
  std::vector<appworker::Op> sent_;
  bool closed_ = false, swallow_kills_ = false;
  std::function<appworker::FSAnswer(const appworker::FSOp&)> fs_answer_;
  appworker::RunTable runs_;
  base::ThreadSet kills_{8};  // a kill waits for its run's end, as in the worker's loop
};

}  // namespace fernwick::appai::testing
