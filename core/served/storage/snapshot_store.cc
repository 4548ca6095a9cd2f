#include "core/served/storage/snapshot_store.h"

namespace fernwick::served {

void SnapshotStore::SetEtag(const std::string& path, const std::string& etag, std::optional<int64_t> mtime_ns,
                            const std::string& writer, const std::string& save_id) {
  std::lock_guard<std::mutex> lock(mu_);
  etags_[path] = EtagRecord{etag, mtime_ns, writer, save_id, true};
  observed_[path] = etag;
}

void SnapshotStore::SeedObserved(const std::string& path, const std::string& etag) {
  std::lock_guard<std::mutex> lock(mu_);
  observed_.try_emplace(path, etag);
}

void SnapshotStore::NoteObserved(const std::string& path, const std::string& etag) {
  std::lock_guard<std::mutex> lock(mu_);
  observed_[path] = etag;
}

std::optional<std::string> SnapshotStore::LastObserved(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = observed_.find(path);
  if (it == observed_.end()) return std::nullopt;
  return it->second;
}

EtagRecord SnapshotStore::Etag(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = etags_.find(path);
  return it == etags_.end() ? EtagRecord{} : it->second;
}

std::string SnapshotStore::SaveReceipt(const std::string& path, const std::string& etag) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = etags_.find(path);
  if (it == etags_.end() || it->second.SaveID.empty() || it->second.Etag != etag) return "";
  return it->second.SaveID;
}

namespace {

size_t SnapshotSize(const std::string& name, const SnapshotEntry& e) {
  return name.size() + (e.HTML ? e.HTML->size() : 0) + 64;
}

}  // namespace

void SnapshotStore::SetSnapshot(const std::string& name, std::optional<std::string> html, bool user_driven,
                                bool user_driven_set, int64_t timestamp_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = snapshots_.find(name); it != snapshots_.end()) {
    snapshot_bytes_ -= SnapshotSize(it->first, it->second);
    snapshots_.erase(it);
  }
  SnapshotEntry e{std::move(html), user_driven, user_driven_set, timestamp_ms, true};
  const size_t size = SnapshotSize(name, e);
  if (size > kSnapshotBytes) return;
  while (snapshot_bytes_ + size > kSnapshotBytes && !snapshots_.empty()) {
    auto oldest = snapshots_.begin();
    for (auto it = snapshots_.begin(); it != snapshots_.end(); ++it)
      if (it->second.Timestamp < oldest->second.Timestamp) oldest = it;
    snapshot_bytes_ -= SnapshotSize(oldest->first, oldest->second);
    snapshots_.erase(oldest);
  }
  snapshot_bytes_ += size;
  snapshots_.emplace(name, std::move(e));
}

SnapshotEntry SnapshotStore::Snapshot(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = snapshots_.find(name);
  return it == snapshots_.end() ? SnapshotEntry{} : it->second;
}

void SnapshotStore::SweepSnapshots(int64_t now_ms, int64_t max_age_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(snapshots_, [&](const auto& kv) {
    if (kv.second.Timestamp >= now_ms - max_age_ms) return false;
    snapshot_bytes_ -= SnapshotSize(kv.first, kv.second);
    return true;
  });
}

SnapshotEntry SnapshotStore::TakeSnapshot(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = snapshots_.find(name);
  if (it == snapshots_.end()) return {};
  snapshot_bytes_ -= SnapshotSize(it->first, it->second);
  SnapshotEntry e = std::move(it->second);
  snapshots_.erase(it);
  if ((e.HTML && !e.HTML->empty()) || e.UserDrivenSet) return e;
  return {};
}

namespace {

std::mutex& RegistryMu() {
  static std::mutex mu;
  return mu;
}

std::map<std::string, std::shared_ptr<SnapshotStore>>& Registry() {
  static auto* stores = new std::map<std::string, std::shared_ptr<SnapshotStore>>();
  return *stores;
}

}  // namespace

void SweepAllSnapshots(int64_t now_ms, int64_t max_age_ms) {
  std::lock_guard<std::mutex> lock(RegistryMu());
  for (auto& [id, store] : Registry()) store->SweepSnapshots(now_ms, max_age_ms);
}

std::shared_ptr<SnapshotStore> SnapshotStoreFor(const std::string& root_id) {
  auto* stores = &Registry();
  std::lock_guard<std::mutex> lock(RegistryMu());
  auto& s = (*stores)[root_id];
  if (!s) s = std::make_shared<SnapshotStore>();
  return s;
}

}  // namespace fernwick::served
