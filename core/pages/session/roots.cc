// Read roots of the session registry: granting, trusting, revoking, listing
// and opening assets through the deepest covering root.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "core/pages/session/manager.h"
#include "lib/base/filepath.h"

namespace fernwick::server::session {
namespace fp = base::filepath;

base::Status Manager::InstallCanonicalRoot(std::string_view folder_in, RootMark mark) {
  auto [folder, inside] = ContainWithinHome(home_dir_, folder_in);
  if (!inside)
    return base::FailWrap(fmt::format("read root {} is outside home directory", Q(folder_in)), ErrOutsideHome());
  if (HasHiddenComponent(home_dir_, folder)) return base::Failf("read root {} contains a hidden component", Q(folder));
  std::unique_lock lock(mu_);
  if (guard_ && guard_(folder)) return base::Failf("read root {} is a forbidden root", Q(folder));
  auto s = InstallReadRootLocked(folder, mark);
  if (!s) return base::FailWrap(fmt::format("cannot open read root {}", Q(folder)), s.error());
  return base::Ok();
}

base::Status Manager::InstallValidatedRoot(std::string_view folder, RootMark mark) {
  auto resolved = fp::EvalSymlinks(folder);
  if (!resolved) return base::FailWrap(fmt::format("cannot resolve read root {}", Q(folder)), resolved.error());
  return InstallCanonicalRoot(fp::Clean(*resolved), mark);
}

base::Status Manager::GrantReadRoot(std::string_view folder) {
  TRY(InstallValidatedRoot(folder, RootMark::kGranted));
  ChangeFn fn;
  {
    std::shared_lock lock(mu_);
    fn = on_change_;
  }
  if (fn) fn(false);
  return base::Ok();
}

base::Status Manager::GrantCanonicalRoot(std::string_view folder) {
  TRY(InstallCanonicalRoot(folder, RootMark::kGranted));
  ChangeFn fn;
  {
    std::shared_lock lock(mu_);
    fn = on_change_;
  }
  if (fn) fn(false);
  return base::Ok();
}

base::Status Manager::GrantCanonicalRootOnce(std::string_view folder) {
  // Nothing persisted changes: no change callback.
  return InstallCanonicalRoot(folder, RootMark::kGrantedOnce);
}

base::Status Manager::InstallTrustedRoot(std::string_view folder) {
  return InstallCanonicalRoot(folder, RootMark::kTrusted);
}

bool Manager::TrustedCovers(std::string_view path) const {
  std::shared_lock lock(mu_);
  for (const auto& [key, root] : read_roots_)
    if (root.trusted && ContainWithinHome(key, path).second) return true;
  return false;
}

void Manager::RevokeReadRoot(std::string_view folder) {
  std::unique_lock lock(mu_);
  bool matched = false;
  for (auto it = read_roots_.begin(); it != read_roots_.end();) {
    if (!SamePath(it->first, folder)) {
      ++it;
      continue;
    }
    matched = true;
    it->second.granted = false;
    it->second.once = false;
    if (!it->second.Marked()) it = read_roots_.erase(it);
    else ++it;
  }
  if (matched) ChangedLocked(true);
}

void Manager::RevokeTrustedRoot(std::string_view folder) {
  std::unique_lock lock(mu_);
  auto it = read_roots_.find(folder);
  if (it == read_roots_.end()) return;
  it->second.trusted = false;
  if (!it->second.Marked()) read_roots_.erase(it);
}

void Manager::RevokeAll() {
  std::unique_lock lock(mu_);
  for (auto& [key, root] : read_roots_) root.root.Close();
  revoked_ = true;
  by_token_.clear();
  by_path_.clear();
  paths_changes_.fetch_add(1, std::memory_order_release);
  read_roots_.clear();
  ChangedLocked(true);
}

std::vector<std::string> Manager::ReadGrants() const {
  std::shared_lock lock(mu_);
  std::vector<std::string> out;
  if (revoked_) return out;
  std::vector<std::string> other, granted;
  for (const auto& [key, root] : read_roots_) {
    if (root.opened || root.trusted) other.push_back(key);
    else if (root.granted) granted.push_back(key);
  }
  std::sort(granted.begin(), granted.end());
  for (const auto& g : granted) {
    bool dup = std::any_of(other.begin(), other.end(), [&](const std::string& o) { return SamePath(o, g); }) ||
               std::any_of(out.begin(), out.end(), [&](const std::string& o) { return SamePath(o, g); });
    if (!dup) out.push_back(g);
  }
  return out;
}

bool Manager::CanGrant(std::string_view path) const {
  if (!ContainWithinHome(home_dir_, path).second || HasHiddenComponent(home_dir_, path)) return false;
  PathTest guard;
  {
    std::shared_lock lock(mu_);
    guard = guard_;
  }
  if (!guard) return true;
  return !guard(std::string(path));
}

std::pair<const Manager::ReadRoot*, std::string> Manager::BestRootLocked(std::string_view path) const {
  const ReadRoot* best = nullptr;
  const std::string* best_key = nullptr;
  for (const auto& [key, root] : read_roots_) {
    if (!StrictlyInside(key, path)) continue;
    if (best && key.size() <= best->path.size()) continue;
    best = &root;
    best_key = &key;
  }
  if (!best) return {nullptr, ""};
  // The rest after the root's name and its slash (the path re-rooted on
  // the root's own spelling has the same rest).
  return {best, std::string(path.substr(best_key->size() + 1))};
}

AssetRootInfo Manager::AssetRoot(std::string_view path) const {
  std::shared_lock lock(mu_);
  auto [root, rel] = BestRootLocked(path);
  if (!root) return {};
  return {root->path, rel, root->opened, true, root->granted && !root->opened && !root->trusted};
}

base::Result<AssetOpen> Manager::OpenAssetOnce(std::string_view path) const {
  std::shared_lock lock(mu_);
  auto [root, rel] = BestRootLocked(path);
  AssetOpen out;
  if (!root) return out;
  out.found = true;
  auto f = root->root.OpenFile(rel);
  if (!f) return base::Fail(f.error());
  out.file.emplace(std::move(*f));
  return out;
}

base::Result<OpenedFile> Manager::OpenAssetWithoutLinks(std::string_view path) const {
  std::shared_lock lock(mu_);
  auto [root, rel] = BestRootLocked(path);
  if (!root) return base::Fail(base::Error(fmt::format("session: no read root covers {}", path), base::kOutside));
  auto f = root->root.OpenFileNoLinks(rel);
  if (f || !f.error().Is(base::kNotExist)) return f;
  // Missing below a root folder that was replaced on disk says nothing of
  // the folder now at its path (OpenAsset opens that one).
  struct stat st {};
  if (::stat(root->path.c_str(), &st) != 0 || !root->root.SameFolder(st))
    return base::Fail(base::Error(fmt::format("session: the read root of {} was replaced", path), base::kOutside));
  return f;
}

base::Result<AssetOpen> Manager::OpenAsset(std::string_view path) {
  auto first = OpenAssetOnce(path);
  if (!first && first.error().Is(base::kNotExist) && ReopenReplacedRoot(path)) return OpenAssetOnce(path);
  return first;
}

bool Manager::ReopenReplacedRoot(std::string_view path) {
  std::unique_lock lock(mu_);
  auto [best, rel] = BestRootLocked(path);
  if (!best) return false;
  ReadRoot& root = read_roots_.at(best->path);
  auto resolved = fp::EvalSymlinks(root.path);
  if (!resolved || *resolved != root.path) return false;
  struct stat st {};
  if (::stat(root.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  auto cur = root.root.Stat();
  if (cur && cur->st_dev == st.st_dev && cur->st_ino == st.st_ino) return false;
  auto fresh = RootDir::Open(root.path);
  if (!fresh) return false;
  auto fst = fresh->Stat();
  if (fst && fst->st_dev == st.st_dev && fst->st_ino == st.st_ino) {
    root.root = std::move(*fresh);
    return true;
  }
  return false;
}

}  // namespace fernwick::server::session
