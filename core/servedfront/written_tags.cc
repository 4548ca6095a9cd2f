#include "core/servedfront/written_tags.h"

#include <utility>

namespace fernwick::servedfront {

std::optional<std::string> WrittenTags::TagOf(const std::string& path, std::string_view bytes) const {
  std::shared_ptr<const std::string> kept;
  std::string tag;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (const Entry& e : entries_) {
      if (e.path == path && e.bytes->size() == bytes.size()) {
        kept = e.bytes;
        tag = e.tag;
      }
    }
  }
  // Compared outside the lock: the kept bytes never change.
  if (!kept || *kept != bytes) return std::nullopt;
  return tag;
}

void WrittenTags::Put(const std::string& path, std::shared_ptr<const std::string> bytes, std::string tag) {
  std::lock_guard<std::mutex> l(mu_);
  for (auto it = entries_.begin(); it != entries_.end();) it = it->path == path ? entries_.erase(it) : it + 1;
  if (!bytes || bytes->size() > kBytes) return;
  entries_.push_back(Entry{path, std::move(bytes), std::move(tag)});
  size_t held = 0;
  for (const Entry& e : entries_) held += e.bytes->size();
  while (entries_.size() > kEntries || held > kBytes) {
    held -= entries_.front().bytes->size();
    entries_.pop_front();
  }
}

}  // namespace fernwick::servedfront
