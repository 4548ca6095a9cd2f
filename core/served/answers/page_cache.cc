#include "core/served/answers/page_cache.h"

namespace fernwick::servedfront {
namespace {

// Inserts or replaces key in a table bounded by its insertion order.
template <typename V>
void PutBounded(std::unordered_map<std::string, V>& table, std::deque<std::string>& order, const std::string& key,
                V value) {
  auto [it, added] = table.insert_or_assign(key, std::move(value));
  (void)it;
  if (!added) return;
  order.push_back(key);
  while (order.size() > PageLoadCache::kEntries) {
    table.erase(order.front());
    order.pop_front();
  }
}

}  // namespace

std::optional<std::string> PageLoadCache::DocumentTag(const std::string& path, const base::FileIdentity& id) const {
  std::lock_guard lk(mu_);
  auto it = docs_.find(path);
  if (it == docs_.end() || !(it->second.id == id)) return std::nullopt;
  return it->second.tag;
}

void PageLoadCache::PutDocumentTag(const std::string& path, const base::FileIdentity& id, std::string tag) {
  std::lock_guard lk(mu_);
  PutBounded(docs_, doc_order_, path, Doc{id, std::move(tag)});
}

std::optional<std::string> PageLoadCache::AnswerTag(const std::string& key) const {
  std::lock_guard lk(mu_);
  auto it = answers_.find(key);
  if (it == answers_.end()) return std::nullopt;
  return it->second;
}

void PageLoadCache::PutAnswerTag(const std::string& key, std::string tag) {
  std::lock_guard lk(mu_);
  PutBounded(answers_, answer_order_, key, std::move(tag));
}

}  // namespace fernwick::servedfront
