// The block-editor page-state file of a history: preparing a record before a
// write, settling it after, and looking a record up by the hash of the bytes
// on disk. The records and their transitions live in pageadmission; this
// file reads and writes them under the store mutex.
#include "core/pageadmission/page_state.h"
#include "core/pageadmission/page_tag.h"
#include "core/versions/keys.h"
#include "core/versions/store.h"

namespace fernwick::versions {

using pageadmission::PageStateFile;
using pageadmission::PageStateRecord;

namespace {

// The page-state file of a history. A missing, unreadable, non-regular,
// oversized or malformed file reads as the empty file.
PageStateFile ReadPageState(const versions::Folder& dir) {
  auto bytes = dir.ReadRegular(pageadmission::kPageStateFileName, pageadmission::kPageStateFileMaxBytes);
  if (!bytes) return {};
  return pageadmission::ParsePageStateFile(*bytes);
}

base::Status WritePageState(const versions::Folder& dir, const PageStateFile& file) {
  return internal::AtomicPublishBytes(dir, pageadmission::kPageStateFileName,
                                      pageadmission::EncodePageStateFile(file));
}

}  // namespace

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
  const PageStateFile next = TRY(pageadmission::PreparedPageState(ReadPageState(h.root), disk_hash, rec));
  return WritePageState(h.root, next);
}

base::Result<std::optional<PageStateRecord>> Store::PageStateFor(std::string_view key, std::string_view path,
                                                                 std::string_view file_hash) {
  std::lock_guard lock(mu_);
  auto h = TRY(OpenHistoryIfExists(key, path));
  if (!h) return std::nullopt;
  return pageadmission::PageStateForHash(ReadPageState(h->root), file_hash);
}

base::Status Store::SettlePageState(std::string_view key, std::string_view path, std::string_view bytes) {
  const std::string written_hash = Hash(bytes);
  const bool has_revision = !pageadmission::PageRev(bytes).empty();
  std::lock_guard lock(mu_);
  auto h = TRY(OpenHistoryIfExists(key, path));
  if (!h) return base::Ok();
  const pageadmission::SettleStep step =
      pageadmission::SettledPageState(ReadPageState(h->root), written_hash, has_revision);
  switch (step.action) {
    case pageadmission::SettleStep::Action::kKeep:
      return base::Ok();
    case pageadmission::SettleStep::Action::kWrite:
      return WritePageState(h->root, step.file);
    case pageadmission::SettleStep::Action::kRemove:
      return h->root.UnlinkIfExists(pageadmission::kPageStateFileName);
  }
  return base::Ok();
}

}  // namespace fernwick::versions
