// The store record, the index of histories, opening history folders,
// meta.json writes and binding keys to paths.
#include "core/history/versions/store.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/history/versions/keys.h"
#include "lib/base/filepath.h"

namespace fernwick::versions {

using internal::NoHistory;

namespace {

constexpr std::string_view kLeaf = "versions";
constexpr int kMaxFolderCandidates = 10000;

int LocalOffset(SysTime t) {
  const time_t s = std::chrono::system_clock::to_time_t(t);
  struct tm tm;
  if (!localtime_r(&s, &tm)) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

// Go's time.Parse of RFC 3339 as meta.json stores it, for ordering loads.
std::optional<int64_t> ParseUpdatedAt(std::string_view s) {
  int y, mo, d, h, mi, se;
  char tail[8] = {0};
  const std::string str(s);
  if (std::sscanf(str.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%7s", &y, &mo, &d, &h, &mi, &se, tail) < 7) {
    return std::nullopt;
  }
  return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
}

}  // namespace

json::Value EntryToJSON(const Entry& e) {
  json::Value o = json::Value::MakeObject();
  o.Set("name", e.name);
  o.Set("time", FormatEntryTime(e.time));
  o.Set("seq", e.seq);
  o.Set("size", e.size);
  if (e.pinned) o.Set("pinned", true);
  if (e.change) o.Set("change", ChangeToJSON(*e.change));
  return o;
}

bool Before(const Entry& a, const Entry& b) {
  return OrderBefore(a.time.instant, a.seq, a.name, b.time.instant, b.seq, b.name);
}

Store::~Store() { StopPruning(); }

void Store::StartPruning() {
  StopPruning();
  stop_pruning_ = false;
  pruner_ = std::thread([this] { PruneAll(); });
}

void Store::StopPruning() {
  stop_pruning_ = true;
  if (pruner_.joinable()) pruner_.join();
}

Store::Store(std::string folder) : clock_(nullptr) {
  const std::string clean = base::filepath::Clean(folder);
  std::string parent = base::filepath::Dir(clean);
  if (char* real = realpath(parent.c_str(), nullptr)) {
    parent = real;
    std::free(real);
  }
  parent_dir_ = parent;
  leaf_ = base::filepath::Base(clean);
  base_dir_ = base::filepath::Join(parent_dir_, leaf_);
  zone_offset_ = LocalOffset;
}

void Store::SetClock(const base::Clock* clock, std::function<int(SysTime)> zone_offset) {
  std::lock_guard lock(mu_);
  clock_ = clock;
  zone_offset_ = zone_offset ? std::move(zone_offset) : LocalOffset;
}

void Store::SetIDGenerator(std::function<base::Result<std::string>()> gen) {
  std::lock_guard lock(mu_);
  id_generator_ = std::move(gen);
}

void Store::SetAfterIdentityLookup(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  after_identity_lookup_ = std::move(fn);
}

ZonedTime Store::NowLocked() const {
  const SysTime t = clock_ ? clock_->Now() : std::chrono::system_clock::now();
  return ZonedTime{t, zone_offset_(t)};
}

std::string Store::NowUTCText() const {
  const SysTime t = NowLocked().instant;
  const auto secs = std::chrono::floor<std::chrono::seconds>(t);
  return FormatEntryTime(ZonedTime{SysTime(secs), 0});
}

base::Result<versions::Folder> Store::OpenVersionsRoot(bool create) {
  auto parent = versions::Folder::OpenPath(parent_dir_);
  if (!parent && create && parent.error().Is(base::kNotExist)) {
    // Make the parent with its missing ancestors, each 0700.
    for (size_t i = 1; i <= parent_dir_.size(); ++i) {
      if (i != parent_dir_.size() && parent_dir_[i] != '/') continue;
      const std::string path = parent_dir_.substr(0, i);
      if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return base::FailErrno("versions: mkdir " + path, errno);
      }
    }
    parent = versions::Folder::OpenPath(parent_dir_);
  }
  if (!parent) return std::unexpected(parent.error());
  return parent->OpenVerifiedChild(leaf_, create);
}

base::Status Store::LoadLocked(const versions::Folder& root) {
  if (loaded_) return base::Ok();
  SweepOrphanFolders(root, TRY(root.Names()));
  const std::vector<std::string> names = TRY(root.Names());
  // When two folders carry one key (a history displaced by RebindTo before
  // its meta.json was detached), the most recently updated one wins, then
  // the greater folder name, so every start picks the same folder.
  std::map<std::string, std::pair<int64_t, std::string>> chosen;
  for (const std::string& n : names) {
    auto st = root.Lstat(n);
    if (!st || !S_ISDIR(st->st_mode)) continue;
    auto dir = root.OpenVerifiedChild(n, false);
    if (!dir) continue;
    auto m = ReadMeta(*dir);
    if (!m || m->key.empty()) continue;
    const int64_t updated = ParseUpdatedAt(m->updated_at).value_or(LLONG_MIN);
    auto it = chosen.find(m->key);
    if (it != chosen.end() && std::pair(updated, n) < it->second) continue;
    chosen[m->key] = {updated, n};
    index_[m->key] = History{n, m->abs_path};
  }
  loaded_ = true;
  return base::Ok();
}

base::Result<std::string> Store::FreeFolder(const versions::Folder& root, std::string_view base) {
  auto used = [&](const std::string& name) {
    for (const auto& [k, h] : index_) {
      if (h.folder == name) return true;
    }
    auto st = root.Lstat(name);
    return !(!st && st.error().Is(base::kNotExist));
  };
  for (int i = 1; i <= kMaxFolderCandidates; ++i) {
    const std::string name = i == 1 ? std::string(base) : fmt::format("{}-{}", base, i);
    if (!used(name)) return name;
  }
  return base::Fail("versions: cannot find a free history folder name");
}

base::Result<Store::HistoryRef> Store::OpenHistory(const versions::Folder& root, std::string_view key,
                                                   std::string_view path, bool create, bool rewrite_meta) {
  TRY(LoadLocked(root));
  const std::string base = DisplayBase(path, key);
  auto it = index_.find(key);
  if (it != index_.end() && !it->second.folder.empty()) {
    std::string folder = it->second.folder;
    if (!FolderMatchesBase(folder, base)) {
      if (auto fresh = FreeFolder(root, base); fresh && root.Rename(folder, *fresh)) {
        states_.erase(folder);
        folder = *fresh;
      }
    }
    it->second = History{folder, std::string(path)};
    auto dir = root.OpenVerifiedChild(folder, create);
    if (!dir) {
      if (!create && dir.error().Is(base::kNotExist)) return base::Fail(NoHistory());
      return std::unexpected(dir.error());
    }
    // A record that already names this key and path (as the loaded state
    // holds it) is not written again: the write would empty the store's
    // in-memory histories for nothing.
    if (create && rewrite_meta && !MetaNames(folder, key, path)) TRY(WriteMeta(*dir, folder, key, path, {}));
    return HistoryRef{folder, std::move(*dir)};
  }
  if (!create) return base::Fail(NoHistory());
  const std::string folder = TRY(FreeFolder(root, base));
  auto dir = TRY(root.OpenVerifiedChild(folder, true));
  TRY(WriteMeta(dir, folder, key, path, {}));
  index_[std::string(key)] = History{folder, std::string(path)};
  return HistoryRef{folder, std::move(dir)};
}

bool Store::MetaNames(std::string_view folder, std::string_view key, std::string_view path) const {
  auto it = states_.find(folder);
  if (it == states_.end() || !it->second.meta || it->second.meta_unreadable) return false;
  const Meta& m = *it->second.meta;
  return m.key == key && m.abs_path == path && m.name == base::filepath::Base(path) && !m.provisional;
}

base::Status Store::WriteMeta(const versions::Folder& history, std::string_view folder, std::string_view key,
                              std::string_view path, const std::map<std::string, Change>& add) {
  Meta m;
  if (auto current = ReadMeta(history); current) {
    m = std::move(*current);
  } else if (!current.error().Is(base::kNotExist)) {
    // An unreadable record is never overwritten; the folder is still
    // flushed, as callers count on this write for that.
    (void)history.Sync();
    return base::Ok();
  }
  if (!m.changes.empty()) {
    // Descriptions of versions no longer stored go; the history's state
    // knows which are stored, else the folder is read.
    std::set<std::string, std::less<>> stored;
    if (auto it = states_.find(folder); it != states_.end()) {
      for (const Entry& e : it->second.entries) stored.insert(e.name);
      std::erase_if(m.changes, [&](const auto& kv) { return !stored.contains(kv.first); });
    } else if (auto entries = internal::ListEntries(history); entries) {
      for (const Entry& e : *entries) stored.insert(e.name);
      std::erase_if(m.changes, [&](const auto& kv) { return !stored.contains(kv.first); });
    }
  }
  for (const auto& [n, c] : add) m.changes[n] = c;
  m.name = base::filepath::Base(path);
  m.abs_path = std::string(path);
  m.key = std::string(key);
  m.updated_at = NowUTCText();
  m.provisional = false;
  return PublishMeta(history, folder, m);
}

base::Status Store::PublishMeta(const versions::Folder& history, std::string_view folder, const Meta& m) {
  base::Status written = internal::AtomicPublishBytes(history, kMetaFile, FormatMeta(m));
  // The history's state follows its own record: its versions stay known,
  // so the next publication lists no folder. A failed write leaves the
  // record unknown: the state is read again next time.
  if (auto it = states_.find(folder); it != states_.end()) {
    it->second.meta_written.reset();
    if (written) {
      it->second.meta = m;
      it->second.meta_unreadable = false;
      it->second.changes_stored = false;
      it->second.changes_text.reset();
    } else {
      states_.erase(it);
    }
  }
  return written;
}

base::Result<std::string> Store::Dir() {
  std::lock_guard lock(mu_);
  TRY(OpenVersionsRoot(true));
  return base_dir_;
}

base::Result<std::string> Store::Folder(std::string_view key, std::string_view path) {
  std::lock_guard lock(mu_);
  auto root = TRY(OpenVersionsRoot(true));
  auto h = TRY(OpenHistory(root, key, path, true));
  return base::filepath::Join(base_dir_, h.folder);
}

base::Result<std::string> Store::ExistingFolder(std::string_view key, std::string_view path) {
  std::lock_guard lock(mu_);
  auto root = OpenVersionsRoot(false);
  if (!root) {
    if (root.error().Is(base::kNotExist)) return base::Fail(NoHistory());
    return std::unexpected(root.error());
  }
  auto h = TRY(OpenHistory(*root, key, path, false));
  return base::filepath::Join(base_dir_, h.folder);
}

bool Store::Contains(std::string_view path) const {
  // A clean path (most are) is looked at as it is.
  std::string cleaned;
  std::string_view clean = path;
  if (!base::filepath::IsClean(path)) clean = cleaned = base::filepath::Clean(path);
  // Below base_dir_ + "/", the folder's name compared without case.
  if (clean.size() <= base_dir_.size() + 1 || clean[base_dir_.size()] != '/') return false;
  return std::equal(base_dir_.begin(), base_dir_.end(), clean.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

base::Result<ClaimResult> Store::Claim(std::string_view key, std::string_view path) {
  std::lock_guard lock(mu_);
  auto root = TRY(OpenVersionsRoot(true));
  TRY(LoadLocked(root));
  return ClaimLocked(root, key, path);
}

base::Result<ClaimResult> Store::ClaimLocked(const versions::Folder& root, std::string_view key,
                                             std::string_view path) {
  auto it = index_.find(key);
  if (it != index_.end() && !it->second.abs_path.empty() && !SamePath(it->second.abs_path, path)) {
    const std::string bound = it->second.abs_path;
    struct stat st;
    if (lstat(bound.c_str(), &st) == 0 || errno != ENOENT) {
      return ClaimResult{ClaimStatus::kConflict, bound, base::Ok()};
    }
    it->second.abs_path = std::string(path);
    ClaimResult r{ClaimStatus::kMoved, bound, base::Ok()};
    if (it->second.folder.empty()) return r;
    auto dir = root.OpenVerifiedChild(it->second.folder, false);
    if (!dir) {
      r.meta_status = std::unexpected(dir.error());
      return r;
    }
    r.meta_status = WriteMeta(*dir, it->second.folder, key, path, {});
    return r;
  }
  if (it == index_.end()) {
    index_[std::string(key)] = History{"", std::string(path)};
  } else {
    it->second.abs_path = std::string(path);
  }
  return ClaimResult{ClaimStatus::kBound, "", base::Ok()};
}

}  // namespace fernwick::versions
