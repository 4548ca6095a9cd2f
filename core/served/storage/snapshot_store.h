// What the core knows in memory about its own recent writes to a served
// folder: the save receipt of each file's last page save or data write, the
// entity tag last observed for each file, and the last unsaved page relayed
// live for each document. One store per served folder's root id, made on
// first use and kept for the life of the process. Every operation takes the
// store's lock for one table step.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace fernwick::served {

// The receipt of a committed page save or data write.
struct EtagRecord {
  std::string Etag;
  std::optional<int64_t> MtimeNs;
  std::string Writer;  // "save" or "api"
  std::string SaveID;
  bool found = false;
};

struct SnapshotEntry {
  std::optional<std::string> HTML;
  bool UserDriven = false;
  bool UserDrivenSet = false;
  int64_t Timestamp = 0;
  bool found = false;
};

class SnapshotStore {
 public:
  void SetEtag(const std::string& path, const std::string& etag, std::optional<int64_t> mtime_ns,
               const std::string& writer, const std::string& save_id);
  void SeedObserved(const std::string& path, const std::string& etag);
  void NoteObserved(const std::string& path, const std::string& etag);
  // The tag last observed for path; nullopt when none.
  std::optional<std::string> LastObserved(const std::string& path) const;
  EtagRecord Etag(const std::string& path) const;
  // The receipt's save id when its tag equals etag and the id is not empty.
  std::string SaveReceipt(const std::string& path, const std::string& etag) const;
  // Keeps name's unsaved page. The store holds at most kSnapshotBytes of
  // snapshots (page bytes, the name and a fixed overhead each): older ones
  // are dropped first to make room; a page larger than that is not kept.
  void SetSnapshot(const std::string& name, std::optional<std::string> html, bool user_driven, bool user_driven_set,
                   int64_t timestamp_ms);
  SnapshotEntry Snapshot(const std::string& name) const;
  // Removes the entries set more than max_age_ms before now_ms.
  void SweepSnapshots(int64_t now_ms, int64_t max_age_ms);
  // Removes name's entry and gives it when it holds page text or UserDrivenSet.
  SnapshotEntry TakeSnapshot(const std::string& name);

 private:
  mutable std::mutex mu_;
  std::map<std::string, EtagRecord> etags_;
  std::map<std::string, std::string> observed_;
  std::map<std::string, SnapshotEntry> snapshots_;
  size_t snapshot_bytes_ = 0;
};

// The snapshot bytes one folder's store holds at most.
inline constexpr size_t kSnapshotBytes = 64u << 20;

// The store of a root id (made empty on first use).
std::shared_ptr<SnapshotStore> SnapshotStoreFor(const std::string& root_id);
// Removes, in every folder's store, the snapshots set more than max_age_ms
// before now_ms (the registry's lock, then each store's).
void SweepAllSnapshots(int64_t now_ms, int64_t max_age_ms);

}  // namespace fernwick::served
