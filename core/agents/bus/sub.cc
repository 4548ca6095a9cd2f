#include "core/agents/bus/sub.h"

namespace fernwick::wire {

Sub::Wake Sub::Next(std::chrono::steady_clock::time_point deadline, FramePtr* frame) {
  std::unique_lock lk(mu_);
  cv_.wait_until(lk, deadline, [&] { return done_ || !q_.empty(); });
  if (done_) return Wake::kStopped;
  if (q_.empty()) return Wake::kDeadline;
  *frame = PopLocked();
  return Wake::kFrame;
}

std::optional<FramePtr> Sub::TryNext() {
  std::lock_guard lk(mu_);
  if (q_.empty()) return std::nullopt;
  return PopLocked();
}

bool Sub::Stopped() const {
  std::lock_guard lk(mu_);
  return done_;
}

size_t Sub::Queued() const {
  std::lock_guard lk(mu_);
  return q_.size();
}

FramePtr Sub::PopLocked() {
  Entry e = std::move(q_.front());
  q_.pop_front();
  if (e.place == Place::kFrame) --frames_;
  if (e.place == Place::kOtherCancel) --other_cancels_;
  return std::move(e.frame);
}

bool Sub::PushLocked(const FramePtr& frame, Place place) {
  if (done_) return false;
  if (place == Place::kFrame && frames_ >= kSubQueue) return false;
  if (place == Place::kOtherCancel && other_cancels_ >= kSubCancelRoom) return false;
  q_.push_back({frame, place});
  if (place == Place::kFrame) ++frames_;
  if (place == Place::kOtherCancel) ++other_cancels_;
  cv_.notify_all();
  return true;
}

bool Sub::TryPush(const FramePtr& frame) {
  std::lock_guard lk(mu_);
  return PushLocked(frame, Place::kFrame);
}

bool Sub::PushCall(const FramePtr& frame, const std::string& id) {
  std::lock_guard lk(mu_);
  if (!PushLocked(frame, Place::kFrame)) return false;
  if (id.empty() || call_at_.contains(id)) return true;
  if (calls_.size() >= kSubCallPlaces) {
    call_at_.erase(calls_.front());
    calls_.pop_front();
  }
  calls_.push_back(id);
  call_at_.emplace(id, std::prev(calls_.end()));
  return true;
}

bool Sub::PushCancel(const FramePtr& frame, const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = call_at_.find(id);
  if (it == call_at_.end()) return PushLocked(frame, Place::kOtherCancel);
  if (!PushLocked(frame, Place::kKeptCancel)) return false;
  calls_.erase(it->second);
  call_at_.erase(it);
  return true;
}

void Sub::EndCall(const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = call_at_.find(id);
  if (it == call_at_.end()) return;
  calls_.erase(it->second);
  call_at_.erase(it);
}

void Sub::Discard() {
  std::lock_guard lk(mu_);
  q_.clear();
  frames_ = other_cancels_ = 0;
}

void Sub::Stop() {
  std::lock_guard lk(mu_);
  if (done_) return;
  done_ = true;
  q_.clear();
  frames_ = other_cancels_ = 0;
  cv_.notify_all();
}

}  // namespace fernwick::wire
