#include "core/served/snapshot_store.h"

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

void SnapshotStore::SetSnapshot(const std::string& name, std::optional<std::string> html, bool user_driven,
                                bool user_driven_set, int64_t timestamp_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  snapshots_[name] = SnapshotEntry{std::move(html), user_driven, user_driven_set, timestamp_ms, true};
}

SnapshotEntry SnapshotStore::Snapshot(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = snapshots_.find(name);
  return it == snapshots_.end() ? SnapshotEntry{} : it->second;
}

void SnapshotStore::SweepSnapshots(int64_t now_ms, int64_t max_age_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(snapshots_, [&](const auto& kv) { return now_ms - kv.second.Timestamp > max_age_ms; });
}

SnapshotEntry SnapshotStore::TakeSnapshot(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = snapshots_.find(name);
  if (it == snapshots_.end()) return {};
  SnapshotEntry e = std::move(it->second);
  snapshots_.erase(it);
  if ((e.HTML && !e.HTML->empty()) || e.UserDrivenSet) return e;
  return {};
}

std::shared_ptr<SnapshotStore> SnapshotStoreFor(const std::string& root_id) {
  static std::mutex mu;
  static auto* stores = new std::map<std::string, std::shared_ptr<SnapshotStore>>();
  std::lock_guard<std::mutex> lock(mu);
  auto& s = (*stores)[root_id];
  if (!s) s = std::make_shared<SnapshotStore>();
  return s;
}

}  // namespace fernwick::served
