// A value kept with the bytes it belongs to, for the last few keys (paths):
// handed back only to a caller that still has exactly those bytes (compared
// whole, outside the lock; kept bytes never change). Bounded in entries and
// in bytes, the oldest going first; safe for any number of threads.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace base {

template <typename V>
class RecentBytes {
 public:
  RecentBytes(size_t entries, size_t bytes) : max_entries_(entries), max_bytes_(bytes) {}

  // The value kept for key when bytes are the bytes kept with it.
  std::optional<V> Find(const std::string& key, std::string_view bytes) const {
    std::shared_ptr<const std::string> kept;
    std::optional<V> value;
    {
      std::lock_guard<std::mutex> l(mu_);
      for (const Entry& e : entries_) {
        if (e.key == key && e.bytes->size() == bytes.size()) {
          kept = e.bytes;
          value = e.value;
        }
      }
    }
    if (!kept || *kept != bytes) return std::nullopt;
    return value;
  }
  // The same, taking the entry out: key's entry goes whatever it held.
  std::optional<V> Take(const std::string& key, std::string_view bytes) {
    std::optional<Entry> found;
    {
      std::lock_guard<std::mutex> l(mu_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key != key) continue;
        found = std::move(*it);
        entries_.erase(it);
        break;
      }
    }
    if (!found || *found->bytes != bytes) return std::nullopt;
    return std::move(found->value);
  }
  // Keeps value with bytes for key, replacing what key had; bytes larger
  // than the byte bound are not kept.
  void Put(const std::string& key, std::shared_ptr<const std::string> bytes, V value) {
    std::lock_guard<std::mutex> l(mu_);
    DropLocked(key);
    if (!bytes || bytes->size() > max_bytes_) return;
    entries_.push_back(Entry{key, std::move(bytes), std::move(value)});
    size_t held = 0;
    for (const Entry& e : entries_) held += e.bytes->size();
    while (entries_.size() > max_entries_ || held > max_bytes_) {
      held -= entries_.front().bytes->size();
      entries_.pop_front();
    }
  }
  // Forgets what key had.
  void Drop(const std::string& key) {
    std::lock_guard<std::mutex> l(mu_);
    DropLocked(key);
  }

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const std::string> bytes;
    V value;
  };
  void DropLocked(const std::string& key) {
    for (auto it = entries_.begin(); it != entries_.end();) it = it->key == key ? entries_.erase(it) : it + 1;
  }

  const size_t max_entries_, max_bytes_;
  mutable std::mutex mu_;
  std::deque<Entry> entries_;  // newest last; guarded by mu_
};

}  // namespace base
