#include "lib/base/arriving_bytes.h"

#include <algorithm>

namespace base {

ArrivingBytes::ArrivingBytes(size_t readers) : followers_(readers) {}

void ArrivingBytes::Add(std::string_view bytes) {
  if (bytes.empty()) return;
  {
    std::lock_guard lock(mu_);
    if (ended_) return;
    // (A stretch that goes on where the last one ends extends it.)
    if (!stretches_.empty()) {
      Stretch& last = stretches_.back();
      if (last.bytes.data() + last.bytes.size() == bytes.data())
        last.bytes = std::string_view(last.bytes.data(), last.bytes.size() + bytes.size());
      else
        stretches_.push_back({added_, bytes});
    } else {
      stretches_.push_back({added_, bytes});
    }
    added_ += bytes.size();
  }
  came_.notify_all();
}

void ArrivingBytes::Moved(std::string_view all) {
  std::unique_lock lock(mu_);
  stretches_.clear();
  if (!all.empty()) stretches_.push_back({0, all});
  const uint64_t move = ++moves_;
  freed_.wait(lock, [&] {
    return std::none_of(followers_.begin(), followers_.end(),
                        [&](const Follower& f) { return f.holding && f.held_move != move; });
  });
}

void ArrivingBytes::End(bool complete) {
  std::unique_lock lock(mu_);
  if (ended_) return;
  ended_ = true;
  complete_ = complete;
  came_.notify_all();
  if (complete) return;
  // (Readers take nothing more; the views they hold are let go first.)
  freed_.wait(lock, [&] {
    return std::none_of(followers_.begin(), followers_.end(), [](const Follower& f) { return f.holding; });
  });
}

size_t ArrivingBytes::added() const {
  std::lock_guard lock(mu_);
  return added_;
}

std::optional<std::string_view> ArrivingBytes::Next(size_t i, size_t max) {
  std::unique_lock lock(mu_);
  Follower& me = followers_[i];
  if (me.holding) {
    me.holding = false;
    freed_.notify_all();
  }
  came_.wait(lock, [&] { return me.taken < added_ || ended_; });
  if (me.taken >= added_ || max == 0 || (ended_ && !complete_)) return std::nullopt;
  // The stretch holding the next byte (few: the later ones are searched first).
  auto it = std::find_if(stretches_.rbegin(), stretches_.rend(), [&](const Stretch& s) { return s.at <= me.taken; });
  const std::string_view from = it->bytes.substr(me.taken - it->at);
  const std::string_view view = from.substr(0, std::min(max, from.size()));
  me.taken += view.size();
  me.holding = true;
  me.held_move = moves_;
  return view;
}

void ArrivingBytes::Leave(size_t i) {
  {
    std::lock_guard lock(mu_);
    followers_[i].holding = false;
    followers_[i].taken = static_cast<size_t>(-1);
  }
  freed_.notify_all();
}

bool ArrivingBytes::Complete() const {
  std::lock_guard lock(mu_);
  return ended_ && complete_;
}

}  // namespace base
