#include "core/served/storage/version_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "core/served/storage/atomic_write.h"
#include "core/served/storage/dir_chain.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::served {
namespace fp = base::filepath;
namespace {

constexpr int kMaxCount = 1000;
// However the names run, publishing gives up after this many tries.
constexpr int kMaxTries = 100000;

int64_t MtimeMs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

struct Plan {
  std::string stamp;
  int count = 0;
  bool from_existing = false;
  int64_t key = 0;
};

// The newest version of folder (by CompareNewestFirst), read in one pass.
std::optional<VersionEntry> NewestVersion(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return std::nullopt;
  std::optional<VersionEntry> best;
  int64_t best_key = 0;
  int best_count = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() < 25 || name[0] < '0' || name[0] > '9') continue;  // too short for a version name
    const auto parts = ParseVersionName(name);
    if (!parts) continue;
    int64_t key = parts->instant.value_or(0);
    if (e->d_type != DT_REG || !parts->instant) {
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, 0) != 0) continue;
      if (!parts->instant) key = MtimeMs(st);
    }
    // Newest first; equal keys by the larger count, then the smaller name
    // (the first in a sorted listing).
    if (best && (key < best_key || (key == best_key && (parts->count < best_count ||
                                                        (parts->count == best_count && name >= best->Name)))))
      continue;
    best = VersionEntry{std::string(name), folder + "/" + std::string(name), parts->instant ? 0 : key};
    best_key = key;
    best_count = parts->count;
  }
  ::closedir(d);
  return best;
}

// What a listing of a history folder found, kept while the folder stays as
// it was: the folder's identity and modification time, and its newest
// version. A folder changed by anyone (a version added or removed) has a new
// modification time and is listed again; so a publication into a large
// history lists it only when someone else changed it. A change by another
// process within the same file-system clock tick as our own last change can
// go unseen; the cost is only the order of names when the clocks disagree,
// since a name that exists is never taken over (the link refuses it).
struct FolderNewest {
  uint64_t ino = 0;
  int64_t mtime_ns = 0;
  std::optional<VersionEntry> newest;
};
constexpr size_t kMaxCachedFolders = 4096;
std::mutex g_newest_mu;
std::map<std::string, FolderNewest> g_newest;  // guarded by g_newest_mu

std::optional<std::pair<uint64_t, int64_t>> FolderStamp(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return std::pair<uint64_t, int64_t>(st.st_ino, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
}

// The newest version of folder, whose identity and time were stamp before
// the caller added its temporary.
std::optional<VersionEntry> CachedNewest(const std::string& folder,
                                         const std::optional<std::pair<uint64_t, int64_t>>& stamp) {
  if (stamp) {
    std::lock_guard<std::mutex> lock(g_newest_mu);
    auto it = g_newest.find(folder);
    if (it != g_newest.end() && it->second.ino == stamp->first && it->second.mtime_ns == stamp->second)
      return it->second.newest;
  }
  auto newest = NewestVersion(folder);
  if (stamp) {
    std::lock_guard<std::mutex> lock(g_newest_mu);
    if (g_newest.size() >= kMaxCachedFolders) g_newest.clear();
    g_newest[folder] = FolderNewest{stamp->first, stamp->second, newest};
  }
  return newest;
}

// After our own publication: the folder as it is now holds published as its
// newest version when it sorts first. Only a folder whose previous state was
// known is kept, so a change by another writer in between is not hidden.
void NotePublished(const std::string& folder, const std::optional<std::pair<uint64_t, int64_t>>& before,
                   const VersionEntry& published) {
  const auto stamp = FolderStamp(folder);
  std::lock_guard<std::mutex> lock(g_newest_mu);
  auto it = g_newest.find(folder);
  if (!stamp || !before || it == g_newest.end() || it->second.ino != before->first ||
      it->second.mtime_ns != before->second) {
    if (it != g_newest.end()) g_newest.erase(it);
    return;
  }
  if (!it->second.newest || CompareNewestFirst(published, *it->second.newest) < 0) it->second.newest = published;
  it->second.mtime_ns = stamp->second;
}

Plan PlanVersionName(const std::string& folder, const std::optional<std::pair<uint64_t, int64_t>>& stamp,
                     int64_t now_ms, const Clock& clock) {
  Plan p{GenerateTimestamp(now_ms, clock.zone_offset_minutes(now_ms)), 0, false, now_ms};
  auto newest = CachedNewest(folder, stamp);
  if (newest) {
    const int64_t key = VersionSortKey(*newest);
    if (key >= now_ms) {
      p.stamp = *VersionStamp(newest->Name);
      p.count = CollisionSuffix(newest->Name) + 1;
      p.from_existing = true;
      p.key = key;
    }
  }
  return p;
}

base::Status WriteVersionTemp(const std::string& temp, std::string_view data) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return base::FailErrno("served: create version temporary", errno);
  base::Status st;
  while (st && !data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno != EINTR) st = base::FailErrno("served: write version temporary", errno);
      continue;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  // Written out at once, beside whatever else is on its way to the disk.
  if (st) (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (st && ::fsync(fd) != 0) st = base::FailErrno("served: sync version temporary", errno);
  // A version is seldom read: its cached pages go to the next write.
  if (st) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  if (st && ::fchmod(fd, 0644) != 0) st = base::FailErrno("served: set version temporary mode", errno);
  ::close(fd);
  return st;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void Console(const VersionObserver* obs, const std::string& level, const std::string& message) {
  if (obs && obs->console) obs->console(level, message);
}
void Log(const VersionObserver* obs, const std::string& level, const std::string& tag, const std::string& message,
         const std::vector<VersionField>& fields) {
  if (obs && obs->log) obs->log(level, tag, message, fields);
}
void Emit(const VersionObserver* obs, const std::string& event, const std::vector<VersionField>& fields) {
  if (obs && obs->emit) obs->emit(event, fields);
}

std::mutex g_prune_mu;
std::map<std::string, int64_t> g_last_prune;  // guarded by g_prune_mu

// A folder made just now holds nothing to prune: its first prune is due an
// hour from now, as if it had been pruned.
void NotePruned(const std::string& folder, int64_t now_ms) {
  std::lock_guard<std::mutex> lock(g_prune_mu);
  g_last_prune[folder] = now_ms;
}

// Makes root/key's folder under the served folder base, checked before and
// after its creation; the history key must stay strictly inside root.
base::Result<std::string> PrepareHistoryFolder(const std::string& base, std::string_view root,
                                               const std::string& key, const Clock& clock) {
  const std::string top = fp::Join(base, root);
  const std::string folder = fp::Join(top, key);
  if (folder == fp::Clean(top) || !fp::IsWithin(top, folder))
    return base::Fail("History path escapes base directory", base::kOutside);
  TRY(AssertVersionsChain(base, folder));
  const bool existed = base::IsDir(folder);
  TRY(base::MkdirAll(folder, 0755));
  TRY(AssertVersionsChain(base, folder));
  if (!existed) NotePruned(folder, clock.now_ms());
  return folder;
}

}  // namespace

std::vector<VersionEntry> ListVersions(const std::string& folder) {
  std::vector<VersionEntry> out;
  auto listed = base::ListDir(folder);
  if (!listed) return out;
  for (const auto& e : *listed) {
    if (!IsVersionName(e.name)) continue;
    const std::string full = folder + "/" + e.name;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) continue;
    out.push_back({e.name, full, MtimeMs(st)});
  }
  SortNewestFirst(out);
  return out;
}

namespace {

// The bytes of a version to be, written and synced under a temporary name
// in folder; planned_from is the folder's stamp before the temporary.
struct VersionTemp {
  std::string temp;
  std::optional<std::pair<uint64_t, int64_t>> planned_from;
};

base::Result<VersionTemp> WriteTemp(const std::string& folder, std::string_view data) {
  VersionTemp out{fp::Join(folder, ".corvanta-ver-" + RandomHexId(8) + ".tmp"), FolderStamp(folder)};
  if (auto st = WriteVersionTemp(out.temp, data); !st) {
    ::unlink(out.temp.c_str());
    return base::Fail(st.error());
  }
  return out;
}

// Gives what take names the first free version name in folder from plan
// (ext after the stamp): take(full) is Ok once the name is made, kExist
// when it is taken (the next is tried), else the error that ends it. None
// when no free name was found.
base::Result<std::optional<PublishedVersion>> TakeFreeName(
    const std::string& folder, std::string_view ext, Plan plan, const Clock& clock,
    const std::function<base::Status(const std::string& full)>& take) {
  for (int tries = 0; tries < kMaxTries; ++tries) {
    if (plan.count >= kMaxCount) {
      if (!plan.from_existing) break;
      plan.key += 1;
      plan.stamp = GenerateTimestamp(plan.key, clock.zone_offset_minutes(plan.key));
      plan.count = 0;
    }
    const std::string name =
        plan.count == 0 ? plan.stamp + std::string(ext) : fmt::format("{}-{:03d}{}", plan.stamp, plan.count, ext);
    const std::string full = fp::Join(folder, name);
    base::Status taken = take(full);
    if (taken) return std::optional<PublishedVersion>(PublishedVersion{name, full});
    if (!taken.error().Is(base::kExist)) return base::Fail(taken.error());
    ++plan.count;
  }
  return std::optional<PublishedVersion>();
}

// Notes made, just published in folder (listed as before), in the folder's
// cached listing.
void NoteMade(const std::string& folder, const std::optional<std::pair<uint64_t, int64_t>>& before,
              const PublishedVersion& made, const Clock& clock) {
  VersionEntry published{made.Filename, made.Full, 0};
  if (!ParseVersionTimestamp(published.Name)) published.MtimeMs = clock.now_ms();
  NotePublished(folder, before, published);
}

// Publishes a written temporary under the next free name and removes it.
base::Result<PublishedVersion> PublishTemp(const std::string& folder, std::string_view ext, const VersionTemp& made,
                                           const Clock& clock) {
  const std::string& temp = made.temp;
  const Plan plan = PlanVersionName(folder, made.planned_from, clock.now_ms(), clock);
  auto named = TakeFreeName(folder, ext, plan, clock, [&](const std::string& full) -> base::Status {
    if (::link(temp.c_str(), full.c_str()) == 0) return base::Ok();
    if (errno == EEXIST || PathExists(full)) return base::Fail(base::Error(full, base::kExist));
    return base::RenameNoReplace(temp, full);
  });
  base::Result<PublishedVersion> result =
      !named ? base::Result<PublishedVersion>(base::Fail(named.error()))
      : *named ? base::Result<PublishedVersion>(**named)
               : base::Fail(base::Error(
                     fmt::format("No free backup name for {}{} after {} attempts", plan.stamp, ext, kMaxCount)));
  ::unlink(temp.c_str());
  if (result && IsVersionName(result->Filename)) NoteMade(folder, made.planned_from, *result, clock);
  (void)SyncDirectory(folder);
  return result;
}

// What keeping a page version reports, and the pruning after it.
std::optional<PublishedVersion> Reported(const std::string& base, const std::string& site,
                                         base::Result<PublishedVersion> kept, const VersionObserver* obs,
                                         const Clock& clock) {
  if (!kept) {
    Console(obs, "error", fmt::format("[BACKUP] Failed to create backup for {}: {}", site, kept.error().message()));
    Log(obs, "error", "BACKUP", "Backup creation failed", {{"site", site}, {"error", kept.error().message()}});
    return std::nullopt;
  }
  Console(obs, "log", fmt::format("[BACKUP] Created: {}/{}/{}", kVersionsDir, site, kept->Filename));
  MaybePrune(base, fp::Dir(kept->Full), obs, clock);
  Log(obs, "info", "BACKUP", "Backup created", {{"site", site}, {"backupFile", kept->Filename}});
  Emit(obs, "backup-created", {{"original", site}, {"backup", kept->Full}});
  return *kept;
}

}  // namespace

base::Result<PublishedVersion> PublishVersion(const std::string& folder, std::string_view ext, std::string_view data,
                                              const Clock& clock) {
  const VersionTemp made = TRY(WriteTemp(folder, data));
  return PublishTemp(folder, ext, made, clock);
}

base::Result<PreparedVersion> PrepareBackup(const std::string& base, const std::string& site, std::string_view data) {
  PreparedVersion out;
  out.base = base;
  out.site = site;
  out.folder = TRY(PrepareHistoryFolder(base, kVersionsDir, site, SystemClock()));
  const VersionTemp made = TRY(WriteTemp(out.folder, data));
  out.temp = made.temp;
  if (made.planned_from) {
    out.stamped = true;
    out.stamp_ino = made.planned_from->first;
    out.stamp_mtime_ns = made.planned_from->second;
  }
  return out;
}

std::optional<PublishedVersion> PublishBackup(const PreparedVersion& prepared, const VersionObserver* obs,
                                              const Clock& clock) {
  VersionTemp made{prepared.temp, std::nullopt};
  if (prepared.stamped) made.planned_from = std::pair<uint64_t, int64_t>(prepared.stamp_ino, prepared.stamp_mtime_ns);
  // The folder may have been replaced since the temporary was written.
  base::Result<PublishedVersion> kept = [&]() -> base::Result<PublishedVersion> {
    TRY(AssertVersionsChain(prepared.base, prepared.folder));
    return PublishTemp(prepared.folder, ".html", made, clock);
  }();
  if (!kept) ::unlink(prepared.temp.c_str());
  return Reported(prepared.base, prepared.site, std::move(kept), obs, clock);
}

base::Result<PublishedVersion> LinkBackup(const std::string& base, const std::string& site,
                                          const base::OpenedFile& page, const Clock& clock,
                                          const std::function<void()>& linked, bool data_synced,
                                          const base::FileIdentity* as_noted,
                                          std::optional<base::FileIdentity>* linked_as,
                                          const std::function<void()>& before_sync, const SyncDirectoryFn& sync_dir) {
  if (linked_as) linked_as->reset();
  const std::string folder = TRY(PrepareHistoryFolder(base, kVersionsDir, site, clock));
  const auto before = FolderStamp(folder);
  auto named = TakeFreeName(folder, ".html", PlanVersionName(folder, before, clock.now_ms(), clock), clock,
                            [&](const std::string& full) -> base::Status {
                              if (as_noted) {
                                auto facts = page.Facts();
                                if (!facts || facts->id != *as_noted)
                                  return base::Fail("served: the page changed since it was noted");
                              }
                              auto st = page.LinkAs(full);
                              if (st && linked_as) {
                                if (auto facts = page.Facts()) linked_as->emplace(facts->id);
                              }
                              if (st || st.error().Is(base::kExist)) return st;
                              switch (st.error().Errno()) {
                                case EPERM:
                                case EXDEV:
                                case EMLINK:
                                case ENOTSUP:
                                case ENOENT:  // (no /proc to link through)
                                case EACCES:
                                  return base::Fail(base::Error("served: " + st.error().message(), kLinkRefused,
                                                                st.error().Errno()));
                                default:
                                  return base::Fail(base::Error("served: " + st.error().message(),
                                                                st.error().code(), st.error().Errno()));
                              }
                            });
  if (!named) return base::Fail(named.error());
  if (!*named) return base::Fail(base::Error(fmt::format("served: no free version name for {} in {}", site, folder)));
  const PublishedVersion made = **named;
  if (linked) linked();
  if (before_sync) before_sync();
  // The bytes are the page's own: synced already unless it was written
  // lately without a sync (not so where the caller synced them); then the
  // name.
  base::Status synced = data_synced ? base::Ok() : page.SyncData();
  if (synced) synced = sync_dir ? sync_dir(folder) : SyncDirectory(folder);
  if (!synced) {
    ::unlink(made.Full.c_str());
    return base::Fail(synced.error());
  }
  NoteMade(folder, before, made, clock);
  return made;
}

void DiscardPrepared(const PreparedVersion& prepared) {
  if (!prepared.temp.empty()) ::unlink(prepared.temp.c_str());
}

std::optional<PublishedVersion> CreateBackup(const std::string& base, const std::string& site, std::string_view data,
                                             const VersionObserver* obs, const Clock& clock) {
  base::Result<PublishedVersion> kept = [&]() -> base::Result<PublishedVersion> {
    const std::string folder = TRY(PrepareHistoryFolder(base, kVersionsDir, site, clock));
    return PublishVersion(folder, ".html", data, clock);
  }();
  return Reported(base, site, std::move(kept), obs, clock);
}

std::optional<PublishedVersion> CreateBinaryBackup(const std::string& base, const std::string& path,
                                                   std::string_view data, const VersionObserver* obs,
                                                   const Clock& clock) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string ext = has_ext ? path.substr(dot) : "";
  const std::string key = has_ext ? path.substr(0, dot) : path;
  base::Result<PublishedVersion> kept = [&]() -> base::Result<PublishedVersion> {
    const std::string folder = TRY(PrepareHistoryFolder(base, kVersionsDir, key, clock));
    return PublishVersion(folder, ext, data, clock);
  }();
  if (!kept) {
    Console(obs, "error", fmt::format("[BACKUP] Failed to create backup for {}: {}", key, kept.error().message()));
    Log(obs, "error", "BACKUP", "Binary backup creation failed", {{"upload", path}, {"error", kept.error().message()}});
    return std::nullopt;
  }
  Console(obs, "log", fmt::format("[BACKUP] Created: {}/{}/{}", kVersionsDir, key, kept->Filename));
  MaybePrune(base, fp::Dir(kept->Full), obs, clock);
  Log(obs, "info", "BACKUP", "Binary backup created", {{"upload", path}, {"backupFile", kept->Filename}});
  Emit(obs, "backup-created", {{"original", path}, {"backup", kept->Full}, {"type", "upload"}});
  return *kept;
}

base::Result<PublishedVersion> PublishRecoveredCopy(const std::string& base, const std::string& doc,
                                                    std::string_view data, const Clock& clock) {
  auto valid = [&] {
    if (BackupSiteName(doc) == doc || doc.empty() || doc[0] == '/' || doc.find('\\') != std::string::npos)
      return false;
    size_t at = 0;
    while (at <= doc.size()) {
      size_t slash = doc.find('/', at);
      if (slash == std::string::npos) slash = doc.size();
      std::string_view part(doc.data() + at, slash - at);
      if (part.empty() || part == "." || part == ".." || part[0] == '.') return false;
      at = slash + 1;
    }
    return true;
  };
  if (!valid()) return base::Fail("Invalid recovered document path", base::kInvalid);
  const std::string folder = TRY(PrepareHistoryFolder(base, kRecoveredDir, BackupSiteName(doc), clock));
  return PublishVersion(folder, ".html", data, clock);
}

std::pair<int, std::vector<std::string>> PruneSiteVersions(const std::string& base, const std::string& folder,
                                                           int64_t now_ms, const VersionObserver* obs) {
  std::pair<int, std::vector<std::string>> out{0, {}};
  const auto abs_folder = fp::Abs(folder);
  const auto abs_recovered = fp::Abs(fp::Join(base, kRecoveredDir));
  if (abs_folder && abs_recovered && fp::IsWithin(*abs_recovered, *abs_folder)) {
    Console(obs, "warn", "[BACKUP] Refusing to prune recovered copies: " + folder);
    return out;
  }
  if (auto chain = AssertVersionsChain(base, folder); !chain) {
    Console(obs, "warn", fmt::format("[BACKUP] Refusing to prune {} (non-fatal): {}", folder, chain.error().message()));
    return out;
  }
  std::vector<VersionEntry> all = ListVersions(folder);
  for (size_t i = 0; i < all.size(); ++i) {
    const VersionEntry& v = all[i];
    struct stat st {};
    if (::stat(v.Full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool keep = static_cast<int>(i) < kKeepNewest || now_ms - VersionSortKey(v) <= kKeepMs ||
                      VersionPinned(folder, v.Name);
    if (keep) {
      ++out.first;
      continue;
    }
    if (!AssertVersionsChain(base, folder)) continue;
    if (::unlink(v.Full.c_str()) == 0) out.second.push_back(v.Name);
  }
  if (!out.second.empty())
    Console(obs, "log", fmt::format("[BACKUP] Pruned {} old version(s) from {}", out.second.size(), folder));
  return out;
}

void MaybePrune(const std::string& base, const std::string& folder, const VersionObserver* obs, const Clock& clock) {
  const int64_t now = clock.now_ms();
  {
    std::lock_guard<std::mutex> lock(g_prune_mu);
    int64_t& last = g_last_prune[folder];
    if (now - last < kPruneEveryMs) return;
    last = now;
  }
  PruneSiteVersions(base, folder, now, obs);
}

base::Status PinVersion(const std::string& base, const std::string& folder, std::string_view name) {
  if (!IsVersionName(name)) return base::Failf("not a version name: {}", name);
  TRY(AssertVersionsChain(base, folder));
  const std::string full = fp::Join(folder, name);
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) return base::FailErrno("served: examine " + full, errno);
  if (!S_ISREG(st.st_mode)) return base::Failf("not a version file: {}", name);
  const std::string marker = full + std::string(kPinSuffix);
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return base::FailErrno("served: pin " + marker, errno);
  ::close(fd);
  return base::Ok();
}

bool VersionPinned(const std::string& folder, std::string_view name) {
  const std::string marker = fp::Join(folder, std::string(name) + std::string(kPinSuffix));
  struct stat st {};
  return ::lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string RecentVersionHolding(const std::string& folder, std::string_view data) {
  auto listed = base::ListDir(folder);
  if (!listed) return "";
  // A name that carries its instant needs no look at the file until it is
  // among the newest; the others are ordered by their modification time.
  std::vector<VersionEntry> entries;
  for (const auto& e : *listed) {
    if (e.is_dir || e.is_symlink || !IsVersionName(e.name)) continue;
    VersionEntry entry{e.name, folder + "/" + e.name, 0};
    if (!ParseVersionTimestamp(e.name)) {
      struct stat st {};
      if (::lstat(entry.Full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      entry.MtimeMs = MtimeMs(st);
    }
    entries.push_back(std::move(entry));
  }
  SortNewestFirst(entries);
  int examined = 0;
  for (size_t i = 0; i < entries.size() && examined < 3; ++i) {
    struct stat st {};
    if (::lstat(entries[i].Full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    ++examined;
    if (static_cast<size_t>(st.st_size) != data.size()) continue;
    auto bytes = base::ReadFileLimited(entries[i].Full, data.size());
    if (bytes && *bytes == data) return entries[i].Name;
  }
  return "";
}

}  // namespace fernwick::served
