#include "core/served/commits/later_version.h"

namespace fernwick::commits {

bool LaterVersion::KeepIfWaiting(std::unique_lock<std::mutex>& lock) {
  if (state_ != State::kWaiting) return false;
  state_ = State::kKeeping;
  lock.unlock();
  std::optional<served::PublishedVersion> kept = keep_(*bytes_);
  End(std::move(kept));
  lock.lock();
  return true;
}

void LaterVersion::Await() {
  std::unique_lock<std::mutex> lock(mu_);
  if (KeepIfWaiting(lock)) return;
  cv_.wait(lock, [&] { return state_ == State::kEnded; });
}

void LaterVersion::KeepAfter(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, delay, [&] { return state_ != State::kWaiting; });
  (void)KeepIfWaiting(lock);
}

bool LaterVersion::TakeOver() {
  std::lock_guard<std::mutex> lock(mu_);
  if (state_ != State::kWaiting) return false;
  state_ = State::kKeeping;
  cv_.notify_all();  // (the worker need not wait on)
  return true;
}

std::optional<served::PublishedVersion> LaterVersion::Kept() const {
  std::lock_guard<std::mutex> lock(mu_);
  return kept_;
}

void LaterVersion::End(std::optional<served::PublishedVersion> kept) {
  // (Only the one that began the keeping ends it: no other call comes.)
  if (ended_) ended_(*this, kept);
  {
    std::lock_guard<std::mutex> lock(mu_);
    kept_ = std::move(kept);
    state_ = State::kEnded;
  }
  cv_.notify_all();
}

}  // namespace fernwick::commits
