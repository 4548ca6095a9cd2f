// What the store keeps in memory of each history: its versions in history
// order, its meta.json record and the newest version's hash. Loaded once per
// history folder, updated by publications, dropped by every other change.
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"

namespace fernwick::versions {

base::Result<Store::State*> Store::StateLocked(HistoryRef& h) {
  if (auto it = states_.find(h.folder); it != states_.end()) return &it->second;
  State st;
  st.entries = TRY(internal::ListEntries(h.root));
  for (Entry& e : st.entries) e.size_known = e.plain;
  if (auto m = ReadMeta(h.root); m) {
    st.meta = std::move(*m);
  } else if (!m.error().Is(base::kNotExist)) {
    st.meta_unreadable = true;
  }
  auto [it, inserted] = states_.insert_or_assign(h.folder, std::move(st));
  return &it->second;
}

std::string Store::NewestHashLocked(HistoryRef& h, State& st) {
  if (st.newest_hash) return *st.newest_hash;
  if (st.entries.empty()) {
    st.newest_hash = "";
    return "";
  }
  auto bytes = ReadVersion(h, st.entries.back(), true);
  if (!bytes) return "";  // not remembered: the next call tries again
  st.newest_hash = Hash(*bytes);
  return *st.newest_hash;
}

base::Result<std::string> Store::NewestHash(std::string_view key, std::string_view path) {
  std::lock_guard lock(mu_);
  auto root = OpenVersionsRoot(false);
  if (!root) {
    if (root.error().Is(base::kNotExist)) return std::string();
    return std::unexpected(root.error());
  }
  auto h = OpenHistory(*root, key, path, false);
  if (!h) {
    if (h.error().Is(kCodeNoHistory) || h.error().Is(base::kNotExist)) return std::string();
    return std::unexpected(h.error());
  }
  State* st = TRY(StateLocked(*h));
  return NewestHashLocked(*h, *st);
}

void Store::SweepOrphanFolders(const versions::Folder& root, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    auto st = root.Lstat(n);
    if (!st || !S_ISDIR(st->st_mode)) continue;
    auto dir = root.OpenVerifiedChild(n, false);
    if (!dir) continue;
    auto inside = dir->Names();
    if (!inside) continue;
    // Every write of the store happens under its mutex, and this runs before
    // the first: any temporary file found now was left by a crash.
    bool only_temps = true, has_meta = false;
    for (const std::string& f : *inside) {
      if (internal::IsTempName(f)) {
        (void)dir->UnlinkIfExists(f);
      } else {
        only_temps = false;
        if (f == kMetaFile) has_meta = true;
      }
    }
    // A folder made by a first publication that never reached meta.json.
    if (!has_meta && only_temps) {
      dir->Close();
      (void)root.RemoveAll(n);
    }
  }
}

}  // namespace fernwick::versions
