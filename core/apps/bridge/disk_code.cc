#include "core/apps/bridge/disk_code.h"

#include <sys/stat.h>

#include <chrono>

#include "core/apps/declaration/parse.h"
#include "core/apps/store/store.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/file_util.h"

namespace fernwick::appbridge {

namespace {

int64_t Nanos(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The stat of a document that may be read for its code, or none.
std::optional<struct stat> Examine(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size > static_cast<off_t>(pageapps::kMaxDocumentBytes)) return std::nullopt;
  return st;
}

DiskCode CodeOfBytes(std::string bytes) {
  auto set = codeset::Of(bytes);
  if (!set || set->HashV2.empty()) return {};
  DiskCode d;
  d.hash = set->HashV2;
  if (auto decl = pageapps::ParseDeclaration(bytes)) d.can = decl->Powers();
  d.bytes = std::move(bytes);
  return d;
}

}  // namespace

DiskCode ReadDiskCode(const std::string& path) {
  if (!Examine(path)) return {};
  auto bytes = base::ReadFile(path);
  if (!bytes || bytes->size() > pageapps::kMaxDocumentBytes) return {};
  return CodeOfBytes(std::move(*bytes));
}

std::optional<DiskCode> DiskCodes::StillCode(const std::string& path, base::StillLook* look) {
  if (!still_.Still(path, look)) return std::nullopt;
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->path != path) continue;
    // Unchanged since it was watched: the entry (kept from a reading at
    // the status seen then, or at the same status since) holds.
    entries_.splice(entries_.begin(), entries_, it);
    return DiskCode{it->hash, it->can, {}};
  }
  return std::nullopt;
}

DiskCode DiskCodes::Of(const std::string& path, bool with_bytes) {
  if (!with_bytes) {
    if (auto still = StillCode(path)) return std::move(*still);
  }
  auto st = Examine(path);
  if (!st) return {};
  const Key key{static_cast<uint64_t>(st->st_dev), static_cast<uint64_t>(st->st_ino), static_cast<int64_t>(st->st_size),
                Nanos(st->st_mtim), Nanos(st->st_ctim)};
  if (!with_bytes) {
    std::optional<DiskCode> kept;
    {
      std::lock_guard lock(mu_);
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->path != path) continue;
        if (it->key == key) {
          entries_.splice(entries_.begin(), entries_, it);
          kept = DiskCode{it->hash, it->can, {}};
        }
        break;
      }
    }
    if (kept) {
      still_.Watch(path, base::FileInfoOf(*st));
      return std::move(*kept);
    }
  }
  auto bytes = base::ReadFile(path);
  if (!bytes || bytes->size() > pageapps::kMaxDocumentBytes) return {};
  DiskCode d = CodeOfBytes(std::move(*bytes));
  // Remembered only when the file had been still for a while before it
  // was read, and still is the file that was examined.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  auto after = Examine(path);
  const bool settled = Nanos(now) - key.ctime_ns > 2'000'000'000LL && Nanos(now) - key.mtime_ns > 2'000'000'000LL;
  if (!d.hash.empty() && settled && after && Nanos(after->st_ctim) == key.ctime_ns &&
      static_cast<uint64_t>(after->st_ino) == key.ino && after->st_size == key.size) {
    std::lock_guard lock(mu_);
    entries_.remove_if([&](const Entry& e) { return e.path == path; });
    entries_.push_front(Entry{path, key, d.hash, d.can});
    if (entries_.size() > kMaxDiskCodes) entries_.pop_back();
  }
  if (!with_bytes) d.bytes.clear();
  return d;
}

}  // namespace fernwick::appbridge
