// Which history a page has: resolving page ids, the provisional mark, and
// moving a history to another path or key.
#include "core/shared/html_edits/page_id.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"

namespace fernwick::versions {

base::Result<Identity> Store::ResolveIdentity(std::string_view path, std::string_view page_id) {
  std::lock_guard lock(mu_);
  auto root = TRY(OpenVersionsRoot(true));
  TRY(LoadLocked(root));
  for (const auto& [key, h] : index_) {
    std::string id;
    if (IDFromKey(key, &id) && SamePath(h.abs_path, path)) return Identity{id, false};
  }
  if (after_identity_lookup_) after_identity_lookup_();
  if (IsUUIDShape(page_id)) {
    std::string id(page_id);
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const ClaimResult r = TRY(ClaimLocked(root, std::string(kIDKeyPrefix) + id, path));
    if (r.status != ClaimStatus::kConflict) return Identity{id, false};
  }
  const std::string id = TRY(id_generator_ ? id_generator_() : htmlutil::GenerateFernwickID());
  TRY(ClaimLocked(root, std::string(kIDKeyPrefix) + id, path));
  return Identity{id, true};
}

base::Status Store::SetProvisional(std::string_view key, std::string_view path, bool mark) {
  std::lock_guard lock(mu_);
  auto root = TRY(OpenVersionsRoot(false));
  HistoryRef h = TRY(OpenHistory(root, key, path, false));
  Meta m = TRY(ReadMeta(h.root));
  m.provisional = mark;
  m.updated_at = NowUTCText();
  return PublishMeta(h.root, h.folder, m);
}

bool Store::Provisional(std::string_view key, std::string_view path) {
  std::lock_guard lock(mu_);
  auto root = OpenVersionsRoot(false);
  if (!root) return false;
  auto h = OpenHistory(*root, key, path, false);
  if (!h) return false;
  auto st = StateLocked(*h);
  return st && (*st)->meta && (*st)->meta->provisional;
}

std::optional<std::string> Store::BoundPath(std::string_view key) {
  std::lock_guard lock(mu_);
  auto root = OpenVersionsRoot(false);
  if (!root || !LoadLocked(*root)) return std::nullopt;
  auto it = index_.find(key);
  if (it == index_.end() || it->second.abs_path.empty()) return std::nullopt;
  return it->second.abs_path;
}

bool Store::HasHistory(std::string_view key, std::string_view path) {
  std::lock_guard lock(mu_);
  auto root = OpenVersionsRoot(false);
  if (!root) return false;
  auto h = OpenHistory(*root, key, path, false);
  if (!h) return false;
  auto st = StateLocked(*h);
  return st && !(*st)->entries.empty();
}

base::Status Store::Rebind(std::string_view key, std::string_view new_path) {
  std::lock_guard lock(mu_);
  auto root = TRY(OpenVersionsRoot(false));
  TRY(LoadLocked(root));
  auto it = index_.find(key);
  if (it == index_.end()) return base::Fail(internal::NoHistory());
  it->second.abs_path = std::string(new_path);
  if (it->second.folder.empty()) return base::Fail(internal::NoHistory());
  auto dir = TRY(root.OpenVerifiedChild(it->second.folder, false));
  return WriteMeta(dir, it->second.folder, key, new_path, {});
}

base::Status Store::RebindTo(std::string_view old_key, std::string_view page, std::string_view new_path) {
  std::lock_guard lock(mu_);
  auto root = TRY(OpenVersionsRoot(false));
  TRY(LoadLocked(root));
  auto old_it = index_.find(old_key);
  if (old_it == index_.end()) return base::Fail(internal::NoHistory());
  std::string key = Key(new_path, page);
  if (key != old_key) {
    History moved = old_it->second;
    auto new_it = index_.find(key);
    if (new_it != index_.end() && !new_it->second.folder.empty() && new_it->second.folder != moved.folder) {
      const std::string displaced = new_it->second.folder;
      const std::string fresh = TRY(FreeFolder(root, DisplayBase(new_path, old_key)));
      TRY(root.Rename(moved.folder, fresh));
      ForgetStates();
      moved.folder = fresh;
      // The moved history takes the key on disk first: a crash before the
      // displaced record is detached leaves two folders claiming the key
      // (the newer record wins at load), never none.
      {
        auto dir = TRY(root.OpenVerifiedChild(fresh, false));
        TRY(WriteMeta(dir, fresh, key, new_path, {}));
      }
      // The history the new key had leaves the index; detach its meta.json
      // from the key too, so that no later start can pick it over the
      // history that now carries the key. Its versions and pins stay.
      if (auto dir = root.OpenVerifiedChild(displaced, false); dir) {
        if (auto m = ReadMeta(*dir); m && m->key == key) {
          m->key.clear();
          (void)PublishMeta(*dir, displaced, *m);
        }
      }
    }
    index_.erase(old_it);
    index_[key] = moved;
  }
  History& h = index_[key];
  h.abs_path = std::string(new_path);
  if (h.folder.empty()) return base::Fail(internal::NoHistory());
  auto dir = TRY(root.OpenVerifiedChild(h.folder, false));
  return WriteMeta(dir, h.folder, key, new_path, {});
}

}  // namespace fernwick::versions
