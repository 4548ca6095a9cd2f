#include "core/pages/live_sync/outlet.h"

namespace fernwick::livesync {

Outlet::Outlet(std::shared_ptr<base::Chan<Queued>> ch, const base::Context& wait) : ch_(std::move(ch)), wait_(wait) {
  on_done_ = wait_.OnDone([this] {
    std::lock_guard lk(mu_);
    cv_.notify_all();
  });
}

Outlet::~Outlet() { wait_.RemoveOnDone(on_done_); }

void Outlet::Open(WriteNow write) {
  std::lock_guard lk(mu_);
  write_ = std::move(write);
  open_ = true;
}

void Outlet::Close() {
  WriteNow gone;
  std::unique_lock lk(mu_);
  open_ = false;
  if (mine_) {
    mine_ = false;
    busy_ = false;
  }
  want_ = true;
  cv_.wait(lk, [&] { return !busy_; });
  want_ = false;
  gone = std::move(write_);
  write_ = nullptr;
}

void Outlet::ReleaseLocked() {
  busy_ = false;
  if (want_ || stuck_ || failed_ || handed_) cv_.notify_all();
}

void Outlet::Wake() {
  std::lock_guard lk(mu_);
  if (!busy_) cv_.notify_all();  // else the one writing takes it before it lets go
}

size_t Outlet::Kick() {
  {
    std::lock_guard lk(mu_);
    if (busy_) return 0;  // the one writing takes what was queued before it lets go
    if (!open_ || stuck_ || failed_ || handed_) {
      cv_.notify_all();  // the stream's thread writes it
      return 0;
    }
    busy_ = true;
  }
  size_t wrote = 0;
  for (;;) {
    std::optional<Queued> q = ch_->TryRecv();
    if (!q) {
      std::lock_guard lk(mu_);
      // A frame queued by a publisher that found this one writing.
      if (ch_->Size() > 0) continue;
      ReleaseLocked();
      return wrote;
    }
    if (!q->tag.empty() || !q->frame.Made()) {
      std::lock_guard lk(mu_);
      handed_ = std::move(q);
      ReleaseLocked();
      return wrote;
    }
    base::Result<bool> all = write_(q->frame);
    wrote += q->frame->size();
    if (!all || !*all) {
      std::lock_guard lk(mu_);
      if (!all) failed_ = true;
      else stuck_ = true;
      ReleaseLocked();
      return wrote;
    }
  }
}

Outlet::Task Outlet::Next(std::chrono::steady_clock::time_point deadline, Queued* out) {
  std::unique_lock lk(mu_);
  for (;;) {
    if (wait_.Done() || failed_) return Task::kEnded;
    if (!busy_) {
      want_ = false;
      if (stuck_) {
        stuck_ = false;
        busy_ = mine_ = true;
        return Task::kFinish;
      }
      if (handed_) {
        *out = std::move(*handed_);
        handed_.reset();
        busy_ = mine_ = true;
        return Task::kFrame;
      }
      if (auto q = ch_->TryRecv()) {
        *out = std::move(*q);
        busy_ = mine_ = true;
        return Task::kFrame;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        busy_ = mine_ = true;
        return Task::kDeadline;
      }
      cv_.wait_until(lk, deadline);
      continue;
    }
    // A publisher writes: it tells when it lets go.
    want_ = true;
    cv_.wait(lk);
  }
}

void Outlet::Done() {
  std::lock_guard lk(mu_);
  if (!mine_) return;
  mine_ = false;
  busy_ = false;
  if (want_) cv_.notify_all();
}

}  // namespace fernwick::livesync
