// BatchQueue: what one thread makes for another, in order, with bounds: at
// most max_items items and max_bytes bytes held (an item larger than that
// goes alone). The two sides wake each other a batch at a time, not at every
// item: the taker sleeps until `batch` items wait (or the maker is done or
// stuck), the maker until half the room is free again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace fernwick::mirror {

template <class T>
class BatchQueue {
 public:
  BatchQueue(size_t max_items, size_t max_bytes, size_t batch)
      : max_items_(max_items), max_bytes_(max_bytes), batch_(batch) {}

  // Maker: adds item (of bytes bytes), waiting for room; false when the
  // taker closed the queue (the item is dropped).
  bool Push(T item, size_t bytes) {
    std::unique_lock lk(mu_);
    while (!closed_ && !Fits(bytes)) {
      maker_waiting_ = true;
      if (taker_waiting_) {
        taker_waiting_ = false;
        taken_.notify_one();
      }
      made_.wait(lk);
    }
    maker_waiting_ = false;
    if (closed_) return false;
    items_.emplace_back(std::move(item), bytes);
    bytes_ += bytes;
    if (taker_waiting_ && items_.size() >= batch_) {
      taker_waiting_ = false;
      taken_.notify_one();
    }
    return true;
  }
  // How many items wait.
  size_t Size() {
    std::lock_guard lk(mu_);
    return items_.size();
  }
  // Maker: nothing more comes.
  void Finish() {
    std::lock_guard lk(mu_);
    finished_ = true;
    taker_waiting_ = false;
    taken_.notify_one();
  }
  // Taker: the next item; nullopt once the maker finished and all is taken.
  std::optional<T> Pop() {
    std::unique_lock lk(mu_);
    if (items_.empty()) {
      // (The flags are cleared by the side that wakes the other.)
      while (!finished_ && (items_.empty() || (items_.size() < batch_ && !maker_waiting_))) {
        taker_waiting_ = true;
        taken_.wait(lk);
      }
      taker_waiting_ = false;
      if (items_.empty()) return std::nullopt;
    }
    auto [item, bytes] = std::move(items_.front());
    items_.pop_front();
    bytes_ -= bytes;
    if (maker_waiting_ && items_.size() <= max_items_ / 2) {
      maker_waiting_ = false;
      made_.notify_one();
    }
    return std::move(item);
  }
  // Taker: takes no more; the maker's Push answers false from now on. Gives
  // the items still held.
  std::deque<T> Close() {
    std::lock_guard lk(mu_);
    closed_ = true;
    std::deque<T> held;
    for (auto& [item, bytes] : items_) held.push_back(std::move(item));
    items_.clear();
    bytes_ = 0;
    made_.notify_one();
    return held;
  }

 private:
  // REQUIRES: mu_ held.
  bool Fits(size_t bytes) const {
    if (items_.empty()) return true;
    return items_.size() < max_items_ && bytes_ + bytes <= max_bytes_;
  }

  const size_t max_items_, max_bytes_, batch_;
  std::mutex mu_;
  std::condition_variable made_;   // the maker waits on it
  std::condition_variable taken_;  // the taker waits on it
  std::deque<std::pair<T, size_t>> items_;
  size_t bytes_ = 0;
  bool finished_ = false, closed_ = false;
  bool maker_waiting_ = false, taker_waiting_ = false;
};

}  // namespace fernwick::mirror
