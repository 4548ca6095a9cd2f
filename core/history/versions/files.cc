// File routines of the version store: atomic and new-file writes, listing a
// history folder, pins, stale plain twins, removal and keyframe collection.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "core/history/versions/codec.h"
#include "core/history/versions/store.h"
#include "lib/base/encoding.h"

namespace fernwick::versions::internal {
namespace {

constexpr std::string_view kTempPrefix = ".fernwick-ver-";

std::string TempName() { return std::string(kTempPrefix) + RandSuffix(); }

}  // namespace

bool IsTempName(std::string_view name) { return name.starts_with(kTempPrefix); }

base::Error NoHistory() { return base::Error(std::string(kNoHistory), kCodeNoHistory); }
base::Error NotKept() { return base::Error(std::string(kNotKept), kCodeNotKept); }
base::Error InvalidName() { return base::Error(std::string(kInvalidVersionName), kCodeInvalidName); }

std::string RandSuffix() { return base::RandomHex(12); }

base::Status AtomicPublishBytes(const versions::Folder& dir, std::string_view name, std::string_view bytes) {
  const std::string tmp = TempName();
  TRY(dir.CreateExclusive(tmp, bytes));
  if (auto st = dir.Rename(tmp, name); !st) {
    (void)dir.UnlinkIfExists(tmp);
    return st;
  }
  return dir.Sync();
}

base::Result<std::string> WriteTemp(const versions::Folder& dir, std::string_view bytes, bool sync) {
  std::string tmp = TempName();
  TRY(dir.CreateExclusive(tmp, bytes, sync));
  return tmp;
}

base::Status LinkNew(const versions::Folder& dir, const std::string& tmp, std::string_view name) {
  auto linked = dir.Link(tmp, name);
  if (linked || linked.error().Is(base::kExist)) return linked;
  if (auto st = dir.Lstat(name); st) return base::FailErrno(fmt::format("versions: link {}", name), EEXIST);
  // The file system cannot make hard links: move the file into place.
  // renameat2(RENAME_NOREPLACE) keeps an existing name untouched.
  if (renameat2(dir.fd(), tmp.c_str(), dir.fd(), std::string(name).c_str(), RENAME_NOREPLACE) != 0) {
    return base::FailErrno(fmt::format("versions: rename {}", name), errno);
  }
  NoteNameChange();
  return base::Ok();
}

void UnlinkNew(const versions::Folder& dir, const std::string& tmp, std::string_view name) {
  if (auto st = dir.Lstat(tmp); !st && st.error().Is(base::kNotExist)) {
    // Moved rather than linked: move it back.
    (void)renameat2(dir.fd(), std::string(name).c_str(), dir.fd(), tmp.c_str(), RENAME_NOREPLACE);
    NoteNameChange();
    return;
  }
  (void)dir.UnlinkIfExists(name);
}

base::Status LinkTemp(const versions::Folder& dir, const std::string& tmp, std::string_view name, bool sync_dir) {
  base::Status result = LinkNew(dir, tmp, name);
  if (result && sync_dir) result = dir.Sync();
  (void)dir.UnlinkIfExists(tmp);
  return result;
}

base::Status PublishNew(const versions::Folder& dir, std::string_view name, std::string_view bytes,
                        bool sync_dir, bool sync_data) {
  const std::string tmp = TRY(WriteTemp(dir, bytes, sync_data));
  return LinkTemp(dir, tmp, name, sync_dir);
}

base::Result<std::vector<Entry>> ListEntries(const versions::Folder& dir) {
  const std::vector<std::string> names = TRY(dir.Names());
  std::map<std::string, Entry> by_name;
  for (const std::string& file : names) {
    std::string version = file;
    std::optional<DeltaName> delta = ParseDeltaName(file);
    if (delta) version = delta->version;
    auto parsed = ParseEntryName(version);
    if (!parsed) continue;
    auto st = dir.Lstat(file);
    if (!st || !S_ISREG(st->st_mode)) continue;
    Entry& e = by_name[version];
    e.name = version;
    e.time = parsed->time;
    e.seq = parsed->seq;
    if (delta) {
      e.delta = file;
      e.keyframe = delta->keyframe;
      e.delta_bytes = st->st_size;
    } else {
      e.plain = true;
      e.size = st->st_size;
    }
  }
  std::vector<Entry> out;
  out.reserve(by_name.size());
  for (auto& [n, e] : by_name) out.push_back(std::move(e));
  std::sort(out.begin(), out.end(), Before);
  return out;
}

std::set<std::string> ReadPins(const versions::Folder& dir, bool* usable) {
  *usable = true;
  auto m = ReadMeta(dir);
  if (!m) {
    if (!m.error().Is(base::kNotExist)) *usable = false;
    return {};
  }
  return std::set<std::string>(m->pinned.begin(), m->pinned.end());
}

base::Status DropStaleTwins(const versions::Folder& dir, const std::vector<Entry>& entries,
                            const std::set<std::string>& pins, bool sync_dir, bool* removed_any) {
  base::Status first = base::Ok();
  bool removed = false;
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (!e.plain || e.delta.empty() || pins.contains(e.name)) continue;
    auto st = dir.Lstat(e.keyframe);
    if (!st || !S_ISREG(st->st_mode)) continue;
    if (auto r = dir.UnlinkIfExists(e.name); !r) {
      if (first) first = r;
      continue;
    }
    removed = true;
  }
  if (removed_any != nullptr && removed) *removed_any = true;
  if (!first) return first;
  if (removed && sync_dir) return dir.Sync();
  return base::Ok();
}

base::Status RemoveVersion(const versions::Folder& dir, const Entry& e) {
  if (e.plain) TRY(dir.UnlinkIfExists(e.name));
  if (!e.delta.empty()) TRY(dir.UnlinkIfExists(e.delta));
  return base::Ok();
}

base::Status CollectKeyframes(const versions::Folder& dir, bool* removed_any) {
  const std::vector<std::string> names = TRY(dir.Names());
  std::set<std::string> referenced;
  std::vector<std::string> candidates;
  for (const std::string& n : names) {
    if (auto d = ParseDeltaName(n)) referenced.insert(d->keyframe);
    else if (IsKeyframeName(n)) candidates.push_back(n);
  }
  base::Status first = base::Ok();
  bool removed = false;
  for (const std::string& k : candidates) {
    if (referenced.contains(k)) continue;
    if (auto r = dir.UnlinkIfExists(k); !r) {
      if (first) first = r;
      continue;
    }
    removed = true;
  }
  if (removed_any != nullptr && removed) *removed_any = true;
  if (!first) return first;
  if (removed) return dir.Sync();
  return base::Ok();
}

std::optional<int64_t> FrameContentSize(const versions::Folder& dir, std::string_view name) {
  auto head = dir.ReadHead(name, 17);
  if (!head) return std::nullopt;
  return HeaderContentSize(*head);
}

}  // namespace fernwick::versions::internal
