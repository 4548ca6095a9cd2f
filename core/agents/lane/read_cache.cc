#include "core/agents/lane/read_cache.h"

#include <algorithm>

namespace fernwick::agentlane {

std::shared_ptr<const KeptRead> ReadCache::Find(std::string_view key, std::string_view stamp) {
  if (stamp.empty()) return nullptr;
  std::lock_guard lk(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end() || it->stamp != stamp) return nullptr;
  entries_.splice(entries_.begin(), entries_, it);
  return it->read;
}

void ReadCache::Keep(std::string key, std::string stamp, std::shared_ptr<const KeptRead> read) {
  if (stamp.empty() || !read || read->body.size() > kMaxBytes / 4) return;
  std::lock_guard lk(mu_);
  auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (same != entries_.end()) DropLocked(same);
  bytes_ += read->body.size();
  entries_.push_front(Entry{std::move(key), std::move(stamp), std::move(read)});
  while (entries_.size() > kMaxAnswers || bytes_ > kMaxBytes) DropLocked(std::prev(entries_.end()));
}

void ReadCache::DropLocked(std::list<Entry>::iterator it) {
  bytes_ -= it->read->body.size();
  entries_.erase(it);
}

}  // namespace fernwick::agentlane
