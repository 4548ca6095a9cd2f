#include "core/apps/host/ai_reads.h"

namespace fernwick::appshost {

std::pair<std::shared_ptr<AIReads::Entry>, bool> AIReads::Begin(const std::string& key) {
  std::lock_guard lk(mu_);
  if (auto it = entries_.find(key); it != entries_.end()) return {it->second, false};
  if (entries_.size() >= kMaxKept) {
    // The oldest finished read goes; running ones stay.
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      std::lock_guard e(it->second->mu);
      if (it->second->read && (oldest == entries_.end() || it->second->order < oldest->second->order)) oldest = it;
    }
    if (oldest != entries_.end()) entries_.erase(oldest);
  }
  auto e = std::make_shared<Entry>();
  e->order = next_++;
  entries_.emplace(key, e);
  return {e, true};
}

void AIReads::Finish(const std::shared_ptr<Entry>& e, pageapps::AIRead read) {
  {
    std::lock_guard lk(e->mu);
    e->read = std::move(read);
  }
  e->cv.notify_all();
}

void AIReads::Drop(const std::string& key, const std::shared_ptr<Entry>& e) {
  std::lock_guard lk(mu_);
  if (auto it = entries_.find(key); it != entries_.end() && it->second == e) entries_.erase(it);
}

std::optional<pageapps::AIRead> AIReads::Wait(const std::shared_ptr<Entry>& e, const base::Context& ctx) {
  // The context's end wakes the waiter through the entry's condition.
  const uint64_t woken = ctx.OnDone([e] {
    { std::lock_guard lk(e->mu); }
    e->cv.notify_all();
  });
  std::unique_lock lk(e->mu);
  e->cv.wait(lk, [&] { return e->read.has_value() || ctx.Done(); });
  std::optional<pageapps::AIRead> out = e->read;
  lk.unlock();
  (void)ctx.RemoveOnDone(woken);
  return out;
}

}  // namespace fernwick::appshost
