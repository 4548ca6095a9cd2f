#include "core/apps/host/app_watches.h"

#include <vector>

namespace fernwick::appshost {

void AppWatches::Begin() {
  std::lock_guard lock(mu_);
  watching_ = true;
}

base::Result<std::shared_ptr<filewatch::Watcher>> AppWatches::Sync(const std::string& id, const std::string& path) {
  std::shared_ptr<filewatch::Watcher> existing;
  {
    std::lock_guard lock(mu_);
    if (!watching_) return nullptr;
    if (auto it = watches_.find(id); it != watches_.end()) existing = it->second;
  }
  if (existing) {
    existing->SetPath(path);
    return nullptr;
  }
  auto made = filewatch::Watcher::Watch(path);
  if (!made) return std::unexpected(made.error());
  std::shared_ptr<filewatch::Watcher> w = std::move(*made);
  {
    std::lock_guard lock(mu_);
    if (watching_ && !watches_.contains(id)) {
      watches_[id] = w;
      ++loops_;
      return w;
    }
  }
  w->Close();  // stopped, or another caller made the app's watch meanwhile
  return nullptr;
}

void AppWatches::Retarget(const std::string& id, const std::string& path) {
  std::shared_ptr<filewatch::Watcher> w;
  {
    std::lock_guard lock(mu_);
    if (auto it = watches_.find(id); it != watches_.end()) w = it->second;
  }
  if (w) w->SetPath(path);
}

void AppWatches::Stop(const std::string& id) {
  std::shared_ptr<filewatch::Watcher> w;
  {
    std::lock_guard lock(mu_);
    auto it = watches_.find(id);
    if (it == watches_.end()) return;
    w = std::move(it->second);
    watches_.erase(it);
  }
  w->Close();
}

void AppWatches::StopAll() {
  std::vector<std::shared_ptr<filewatch::Watcher>> all;
  {
    std::lock_guard lock(mu_);
    watching_ = false;
    for (auto& [id, w] : watches_) all.push_back(std::move(w));
    watches_.clear();
  }
  for (auto& w : all) w->Close();
  std::unique_lock lock(mu_);
  left_.wait(lock, [this] { return loops_ == 0; });
}

void AppWatches::Leave() {
  std::lock_guard lock(mu_);
  --loops_;
  left_.notify_all();
}

bool AppWatches::Has(const std::string& id) const {
  std::lock_guard lock(mu_);
  return watches_.contains(id);
}

}  // namespace fernwick::appshost
