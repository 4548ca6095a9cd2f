// The block-editor page-state file of a history: preparing a record before a
// write, settling it after, and looking a record up by the hash of the bytes
// on disk. The records and their transitions live in pageadmission; this
// file reads and writes them under the store mutex, keeping each parsed file
// while its identity, size and times stay the same.
#include "core/history/admission/page_state.h"
#include "core/history/admission/page_tag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"

namespace fernwick::versions {

using pageadmission::PageStateFile;
using pageadmission::PageStateRecord;

namespace {

// The most page-state files the cache keeps; a larger count drops them all.
constexpr size_t kPageStateCacheEntries = 32;

int64_t Nanos(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

// A missing, unreadable, non-regular, oversized or malformed file reads as
// the empty file.
std::shared_ptr<const PageStateFile> Store::ReadPageStateLocked(const HistoryRef& h) {
  static const auto kEmpty = std::make_shared<const PageStateFile>();
  auto st = h.root.Lstat(pageadmission::kPageStateFileName);
  if (!st || !S_ISREG(st->st_mode)) {
    page_state_cache_.erase(h.folder);
    return kEmpty;
  }
  auto it = page_state_cache_.find(h.folder);
  if (it != page_state_cache_.end() && it->second.dev == st->st_dev && it->second.ino == st->st_ino &&
      it->second.size == st->st_size && it->second.mtime_ns == Nanos(st->st_mtim) &&
      it->second.ctime_ns == Nanos(st->st_ctim)) {
    return it->second.file;
  }
  auto bytes = h.root.ReadRegular(pageadmission::kPageStateFileName, pageadmission::kPageStateFileMaxBytes);
  if (!bytes) return kEmpty;
  auto file = std::make_shared<const PageStateFile>(pageadmission::ParsePageStateFile(*bytes));
  // A file replaced while it was read is not kept: it is read again next time.
  auto after = h.root.Lstat(pageadmission::kPageStateFileName);
  if (!after || after->st_ino != st->st_ino || after->st_dev != st->st_dev || after->st_size != st->st_size ||
      Nanos(after->st_mtim) != Nanos(st->st_mtim) || Nanos(after->st_ctim) != Nanos(st->st_ctim)) {
    page_state_cache_.erase(h.folder);
    return file;
  }
  if (page_state_cache_.size() >= kPageStateCacheEntries) page_state_cache_.clear();
  page_state_cache_[h.folder] = PageStateCacheEntry{st->st_dev,          st->st_ino,          st->st_size,
                                                    Nanos(st->st_mtim), Nanos(st->st_ctim), file};
  return file;
}

base::Status Store::WritePageStateLocked(const HistoryRef& h, const PageStateFile& file) {
  page_state_cache_.erase(h.folder);
  TRY(internal::AtomicPublishBytes(h.root, pageadmission::kPageStateFileName, pageadmission::EncodePageStateFile(file)));
  if (auto st = h.root.Lstat(pageadmission::kPageStateFileName); st && S_ISREG(st->st_mode)) {
    if (page_state_cache_.size() >= kPageStateCacheEntries) page_state_cache_.clear();
    page_state_cache_[h.folder] =
        PageStateCacheEntry{st->st_dev,          st->st_ino,          st->st_size,
                            Nanos(st->st_mtim), Nanos(st->st_ctim), std::make_shared<const PageStateFile>(file)};
  }
  return base::Ok();
}

base::Result<std::optional<Store::HistoryRef>> Store::OpenHistoryIfExists(std::string_view key,
                                                                          std::string_view path) {
  auto root = OpenVersionsRoot(false);
  if (!root) {
    if (root.error().Is(base::kNotExist)) return std::nullopt;
    return std::unexpected(root.error());
  }
  auto h = OpenHistory(*root, key, path, false);
  if (!h) {
    if (h.error().Is(kCodeNoHistory) || h.error().Is(base::kNotExist)) return std::nullopt;
    return std::unexpected(h.error());
  }
  return std::optional<HistoryRef>(std::move(*h));
}

base::Status Store::PreparePageState(std::string_view key, std::string_view path, std::string_view disk_hash,
                                     const PageStateRecord& rec) {
  // The record is checked before anything is opened.
  if (!rec.Valid()) return base::Fail(std::string(pageadmission::kInvalidPageState));
  std::lock_guard lock(mu_);
  auto root = TRY(OpenVersionsRoot(true));
  HistoryRef h = TRY(OpenHistory(root, key, path, true));
  const PageStateFile next = TRY(pageadmission::PreparedPageState(*ReadPageStateLocked(h), disk_hash, rec));
  return WritePageStateLocked(h, next);
}

base::Result<std::optional<PageStateRecord>> Store::PageStateFor(std::string_view key, std::string_view path,
                                                                 std::string_view file_hash) {
  std::lock_guard lock(mu_);
  auto h = TRY(OpenHistoryIfExists(key, path));
  if (!h) return std::nullopt;
  return pageadmission::PageStateForHash(*ReadPageStateLocked(*h), file_hash);
}

base::Status Store::SettlePageState(std::string_view key, std::string_view path, std::string_view bytes,
                                    std::string_view bytes_hash) {
  std::lock_guard lock(mu_);
  auto h = TRY(OpenHistoryIfExists(key, path));
  if (!h) return base::Ok();
  // Without a file there is nothing to settle or remove.
  if (auto st = h->root.Lstat(pageadmission::kPageStateFileName); !st) return base::Ok();
  const std::string written_hash = bytes_hash.empty() ? Hash(bytes) : std::string(bytes_hash);
  const pageadmission::SettleStep step = pageadmission::SettledPageState(
      *ReadPageStateLocked(*h), written_hash, [&] { return !pageadmission::PageRev(bytes).empty(); });
  switch (step.action) {
    case pageadmission::SettleStep::Action::kKeep:
      return base::Ok();
    case pageadmission::SettleStep::Action::kWrite:
      return WritePageStateLocked(*h, step.file);
    case pageadmission::SettleStep::Action::kRemove:
      page_state_cache_.erase(h->folder);
      return h->root.UnlinkIfExists(pageadmission::kPageStateFileName);
  }
  return base::Ok();
}

}  // namespace fernwick::versions
