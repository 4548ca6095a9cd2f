#include "core/agents/lane/replay.h"

#include <algorithm>
#include <optional>

#include "lib/base/beside.h"

namespace fernwick::agentlane {

Replay::Replay(Clock clock) : now_(std::move(clock)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

base::Result<Answer> Replay::Do(const std::string& key, const std::string& fingerprint,
                                const std::function<Answer()>& action) {
  return Run(key, [&fingerprint] { return fingerprint; }, false, action);
}

base::Result<Answer> Replay::DoMaking(const std::string& key, const std::function<std::string()>& fingerprint,
                                      const std::function<Answer()>& action) {
  return Run(key, fingerprint, true, action);
}

base::Result<Answer> Replay::Run(const std::string& key, const std::function<std::string()>& fingerprint,
                                 bool beside, const std::function<Answer()>& action) {
  std::shared_ptr<Entry> entry;
  {
    std::unique_lock lock(mu_);
    PruneLocked();
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      std::shared_ptr<Entry> seen = it->second;
      lock.unlock();
      // (The first run's fingerprint is known as soon as it is made, before
      // that run's action ends.)
      if (seen->fingerprint.get() != fingerprint()) {
        return base::Fail("agentlane: this Save-ID was already used for a different request");
      }
      seen->done.wait();
      lock.lock();
      return seen->answer;
    }
    entry = std::make_shared<Entry>();
    entry->fingerprint = entry->made.get_future().share();
    entry->done = entry->raise.get_future().share();
    entries_.emplace(key, entry);
    order_.push_back(key);
  }
  std::optional<base::Beside> making;
  if (beside) {
    making.emplace([&entry, &fingerprint] { entry->made.set_value(fingerprint()); });
  } else {
    entry->made.set_value(fingerprint());
  }
  Answer answer = action();
  making.reset();  // waits for the fingerprint
  std::lock_guard lock(mu_);
  entry->answer = answer;
  entry->finished = true;
  entry->finished_at = now_();
  entry->raise.set_value();
  if (answer.status >= 500) {
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second == entry) DropLocked(key);
  }
  PruneLocked();
  return answer;
}

std::vector<std::string> Replay::Keys() const {
  std::lock_guard lock(mu_);
  return order_;
}

void Replay::DropLocked(const std::string& key) {
  entries_.erase(key);
  auto it = std::find(order_.begin(), order_.end(), key);
  if (it != order_.end()) order_.erase(it);
}

void Replay::PruneLocked() {
  auto now = now_();
  std::vector<std::string> kept;
  kept.reserve(order_.size());
  for (std::string& key : order_) {
    const Entry& e = *entries_.at(key);
    if (e.finished && now - e.finished_at >= kKeep) {
      entries_.erase(key);
    } else {
      kept.push_back(std::move(key));
    }
  }
  order_ = std::move(kept);
  if (order_.size() <= kMaxKeys) return;
  // Drop the oldest finished entries until the cap holds, in one pass.
  size_t excess = order_.size() - kMaxKeys;
  kept.clear();
  for (std::string& key : order_) {
    if (excess > 0 && entries_.at(key)->finished) {
      entries_.erase(key);
      --excess;
    } else {
      kept.push_back(std::move(key));
    }
  }
  order_ = std::move(kept);
}

}  // namespace fernwick::agentlane
