#include "core/agents/bus/sub.h"

namespace fernwick::wire {

Sub::Wake Sub::Next(std::chrono::steady_clock::time_point deadline, FramePtr* frame) {
  std::unique_lock lk(mu_);
  cv_.wait_until(lk, deadline, [&] { return done_ || !q_.empty(); });
  if (done_) return Wake::kStopped;
  if (q_.empty()) return Wake::kDeadline;
  *frame = std::move(q_.front());
  q_.pop_front();
  return Wake::kFrame;
}

std::optional<FramePtr> Sub::TryNext() {
  std::lock_guard lk(mu_);
  if (q_.empty()) return std::nullopt;
  FramePtr f = std::move(q_.front());
  q_.pop_front();
  return f;
}

bool Sub::Stopped() const {
  std::lock_guard lk(mu_);
  return done_;
}

size_t Sub::Queued() const {
  std::lock_guard lk(mu_);
  return q_.size();
}

bool Sub::TryPush(const FramePtr& frame, size_t limit) {
  std::lock_guard lk(mu_);
  if (done_ || q_.size() >= limit) return false;
  q_.push_back(frame);
  cv_.notify_all();
  return true;
}

void Sub::Discard() {
  std::lock_guard lk(mu_);
  q_.clear();
}

void Sub::Stop() {
  std::lock_guard lk(mu_);
  if (done_) return;
  done_ = true;
  q_.clear();
  cv_.notify_all();
}

}  // namespace fernwick::wire
