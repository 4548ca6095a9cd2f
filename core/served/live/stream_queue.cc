#include "core/served/live/stream_queue.h"

namespace fernwick::servedlive {

bool StreamQueue::Put(std::string tag, std::shared_ptr<const std::string> frame) {
  std::lock_guard lk(mu_);
  if (closed_) return false;
  const size_t size = tag.size() + (frame ? frame->size() : 0);
  if (items_.size() >= max_frames_ || bytes_ + size > max_bytes_) {
    closed_ = true;
    items_.clear();
    bytes_ = 0;
    cv_.notify_all();
    return false;
  }
  items_.push_back(Item{std::move(tag), std::move(frame)});
  bytes_ += size;
  cv_.notify_all();
  return true;
}

StreamQueue::Wake StreamQueue::Take(std::chrono::steady_clock::time_point deadline, std::string* out) {
  std::unique_lock lk(mu_);
  cv_.wait_until(lk, deadline, [&] { return closed_ || !items_.empty(); });
  if (closed_) return Wake::kClosed;
  if (items_.empty()) return Wake::kDeadline;
  for (const Item& it : items_) {
    out->append(it.tag);
    if (it.frame) out->append(*it.frame);
  }
  items_.clear();
  bytes_ = 0;
  return Wake::kText;
}

void StreamQueue::Close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  items_.clear();
  bytes_ = 0;
  cv_.notify_all();
}

bool StreamQueue::closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

}  // namespace fernwick::servedlive
