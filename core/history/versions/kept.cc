// Kept copies: pinned versions listed across all histories, revealed by path
// and deleted by a person.
#include <sys/stat.h>

#include <algorithm>

#include "core/history/versions/store.h"
#include "lib/base/filepath.h"

namespace fernwick::versions {

base::Result<std::vector<KeptHistory>> Store::ListKept() {
  std::lock_guard lock(mu_);
  auto root = OpenVersionsRoot(false);
  if (!root) {
    if (root.error().Is(base::kNotExist)) return std::vector<KeptHistory>{};
    return std::unexpected(root.error());
  }
  std::vector<KeptHistory> out;
  for (const std::string& n : TRY(root->Names())) {
    auto st = root->Lstat(n);
    if (!st || !S_ISDIR(st->st_mode)) continue;
    auto dir = root->OpenVerifiedChild(n, false);
    if (!dir) continue;
    auto m = ReadMeta(*dir);
    if (!m || m->pinned.empty()) continue;
    auto entries = internal::ListEntries(*dir);
    if (!entries) continue;
    const std::set<std::string> pins(m->pinned.begin(), m->pinned.end());
    KeptHistory kh{n, m->name, m->abs_path, {}};
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
      if (!pins.contains(it->name)) continue;
      it->pinned = true;
      kh.entries.push_back(*it);
    }
    if (kh.entries.empty()) continue;
    HistoryRef h{n, std::move(*dir)};
    WithSizes(h, kh.entries);
    out.push_back(std::move(kh));
  }
  std::stable_sort(out.begin(), out.end(), [](const KeptHistory& a, const KeptHistory& b) { return a.name < b.name; });
  return out;
}

base::Result<std::pair<Store::HistoryRef, Meta>> Store::OpenKept(const versions::Folder& root,
                                                                 std::string_view folder) {
  const std::vector<std::string> names = TRY(root.Names());
  bool found = false;
  for (const std::string& n : names) {
    if (n != folder) continue;
    auto st = root.Lstat(n);
    found = st && S_ISDIR(st->st_mode);
  }
  if (!found) return base::Fail(internal::NoHistory());
  versions::Folder dir = TRY(root.OpenVerifiedChild(folder, false));
  Meta m = TRY(ReadMeta(dir));
  return std::pair<HistoryRef, Meta>{HistoryRef{std::string(folder), std::move(dir)}, std::move(m)};
}

base::Result<int64_t> Store::RemoveKept(HistoryRef& h, const std::function<bool(const std::string&)>& test,
                                        Meta meta) {
  const std::vector<Entry> entries = TRY(internal::ListEntries(h.root));
  std::map<std::string, const Entry*> existing;
  for (const Entry& e : entries) existing[e.name] = &e;
  std::vector<const Entry*> doomed;
  std::vector<std::string> kept_pins;
  for (const std::string& n : meta.pinned) {
    auto it = existing.find(n);
    if (it == existing.end()) continue;  // gone: dropped from the pin set
    if (test(n)) doomed.push_back(it->second);
    else kept_pins.push_back(n);
  }
  if (doomed.empty()) return base::Fail(internal::NotKept());
  meta.pinned = std::move(kept_pins);
  TRY(PublishMeta(h.root, h.folder, meta));
  for (const Entry* e : doomed) TRY(internal::RemoveVersion(h.root, *e));
  TRY(h.root.Sync());
  const int64_t n = static_cast<int64_t>(doomed.size());
  TRY(internal::CollectKeyframes(h.root));
  return n;
}

void Store::EnsureNewestTwin(HistoryRef& h) {
  ForgetStates();
  auto entries = internal::ListEntries(h.root);
  if (!entries || entries->empty() || entries->back().plain) return;
  auto bytes = ReadVersion(h, entries->back());
  if (!bytes) return;
  (void)internal::PublishNew(h.root, entries->back().name, *bytes);
}

base::Status Store::DeleteKept(std::string_view folder, std::string_view name) {
  if (!ParseEntryName(name)) return base::Fail(internal::NotKept());
  std::lock_guard lock(mu_);
  auto root = OpenVersionsRoot(false);
  if (!root) {
    if (root.error().Is(base::kNotExist)) return base::Fail(internal::NoHistory());
    return std::unexpected(root.error());
  }
  auto [h, meta] = TRY(OpenKept(*root, folder));
  TRY(RemoveKept(h, [&](const std::string& n) { return n == name; }, std::move(meta)));
  EnsureNewestTwin(h);
  return base::Ok();
}

base::Result<int64_t> Store::DeleteKeptNames(std::string_view folder, const std::vector<std::string>& names) {
  for (const std::string& n : names) {
    if (!ParseEntryName(n)) return base::Fail(internal::NotKept());
  }
  std::lock_guard lock(mu_);
  auto root = OpenVersionsRoot(false);
  if (!root) {
    if (root.error().Is(base::kNotExist)) return base::Fail(internal::NoHistory());
    return std::unexpected(root.error());
  }
  auto [h, meta] = TRY(OpenKept(*root, folder));
  const std::set<std::string> wanted(names.begin(), names.end());
  auto removed = RemoveKept(h, [&](const std::string& n) { return wanted.contains(n); }, std::move(meta));
  // Deletions that happened stay deleted even when a later step failed.
  EnsureNewestTwin(h);
  return removed;
}

base::Result<std::string> Store::KeptPath(std::string_view folder, std::string_view name) {
  std::lock_guard lock(mu_);
  auto root = OpenVersionsRoot(false);
  if (!root) {
    if (root.error().Is(base::kNotExist)) return base::Fail(internal::NotKept());
    return std::unexpected(root.error());
  }
  auto kept = OpenKept(*root, folder);
  if (!kept) {
    if (kept.error().Is(kCodeNoHistory) || kept.error().Is(base::kNotExist)) return base::Fail(internal::NotKept());
    return std::unexpected(kept.error());
  }
  auto& [h, meta] = *kept;
  if (std::find(meta.pinned.begin(), meta.pinned.end(), name) == meta.pinned.end()) {
    return base::Fail(internal::NotKept());
  }
  ForgetStates();
  const std::vector<Entry> entries = TRY(internal::ListEntries(h.root));
  auto e = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return x.name == name; });
  if (e == entries.end()) return base::Fail(internal::NotKept());
  if (!e->plain) {
    const std::string bytes = TRY(ReadVersion(h, *e));
    if (auto st = internal::PublishNew(h.root, name, bytes); !st && !st.error().Is(base::kExist)) {
      return std::unexpected(st.error());
    }
  }
  return base::filepath::Join(base_dir_, std::string(folder), std::string(name));
}

}  // namespace fernwick::versions
