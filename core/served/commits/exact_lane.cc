// The exact lane (bytes written as given, for sync downloads) and the create
// lane (a new document).
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/served/commits/commit_errors.h"
#include "core/served/commits/commit_host.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/version_files.h"
#include "core/served/storage/version_name.h"
#include "core/shared/entity_tag/etag.h"

namespace fernwick::commits {
namespace {

CommitResult Refused(std::string reason) {
  CommitResult r;
  r.Outcome = kRefused;
  r.Reason = std::move(reason);
  return r;
}

// The name a version of a document is reported under.
std::string OriginalName(const std::string& name, bool page) {
  return page ? served::BackupSiteName(name) : name;
}

}  // namespace

// Keeps the document's current bytes before they are replaced: a page whole
// as a version of SITE, another file with its own extension. Gives whether
// the document existed, or false in .second when its bytes could not be kept.
static std::pair<std::optional<std::string>, bool> KeepExactPrevious(const std::string& base, CommitHooks& hooks,
                                                                     const std::string& name,
                                                                     const std::string& path, bool page) {
  served::VersionObserver observer;
  observer.emit = [&](const std::string& event, const std::vector<served::VersionField>& fields) {
    std::map<std::string, std::string> table;
    for (const auto& f : fields) table[f.key] = f.value;
    hooks.Emit(event, table);
  };
  auto current = ReadFile(path);
  if (!current) return {std::nullopt, false};
  if (!*current) return {std::nullopt, true};
  const bool kept = page ? served::CreateBackup(base, OriginalName(name, true), (*current)->Bytes, &observer)
                               .has_value()
                         : served::CreateBinaryBackup(base, name, (*current)->Bytes, &observer).has_value();
  if (!kept) return {std::nullopt, false};
  return {std::move((*current)->Bytes), true};
}

base::Result<CommitResult> CommitHost::CommitExact(CommitRequest& req, const std::string& path) {
  const bool page = req.Text && IsPageDocument(req.Name);
  auto [previous, kept] = KeepExactPrevious(base_dir_, *hooks_, req.Name, path, page);
  if (!kept) return Refused("backup-failed");

  std::string stored;
  if (page) {
    if (req.PageRecord) TRY(served::WritePageState(base_dir_, req.Name, *req.PageRecord, /*strict=*/false));
    stored = TRY(served::StorePageState(base_dir_, req.Name, req.Bytes, /*strict=*/false));
    hooks_->MarkPending(base_dir_, req.Name, stored, {});
  } else {
    stored = req.Bytes;
  }
  served::AtomicWriteOptions opts;
  opts.strict = true;
  opts.sync_dir = syncDir;
  TRY(served::AtomicWriteFile(path, stored, opts));
  hooks_->MarkBrowserSave(req.Name);

  if (req.ModifiedAt) {
    const int64_t ms = *req.ModifiedAt;
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    times[0].tv_nsec = static_cast<long>((ms - static_cast<int64_t>(times[0].tv_sec) * 1000) * 1000000);
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
      base::Error e = base::Error::FromErrno("commits: set modification time of " + path, errno);
      return base::Fail(Indeterminate(e, ErrnoCode(&e)));
    }
  }

  if (page) {
    if (auto refreshed = hooks_->RefreshDerivedArtifacts(base_dir_, req.Name, req.Bytes); !refreshed)
      return base::Fail(Indeterminate(refreshed.error(), ErrnoCode(&refreshed.error())));
    DataLossGuardArgs guard;
    guard.BaseDir = base_dir_;
    guard.Name = req.Name;
    guard.NewHTML = req.Bytes;
    guard.PrevContent = previous;
    guard.Prov = "external";
    hooks_->RunDataLossGuard(guard);
    store_->NoteObserved(path, specwire::Etag(req.Bytes));
  }

  CommitResult r;
  r.Outcome = kCommitted;
  r.Checksum = specwire::Etag(stored);
  r.HasChecksum = true;
  r.Stored = stored;
  r.Content = std::move(stored);
  return r;
}

base::Result<CommitResult> CommitHost::CommitCreate(CommitRequest& req, const std::string& path) {
  // A creation that meets a file (the caller did not ask for "absent") keeps
  // that file's bytes first, as the exact lane does.
  const bool page = IsPageDocument(req.Name);
  if (auto [previous, kept] = KeepExactPrevious(base_dir_, *hooks_, req.Name, path, page); !kept)
    return Refused("backup-failed");

  std::string stored = TRY(served::StorePageState(base_dir_, req.Name, req.Bytes, /*strict=*/false));
  hooks_->MarkPending(base_dir_, req.Name, stored, {});
  served::AtomicWriteOptions opts;
  opts.strict = true;
  opts.sync_dir = syncDir;
  TRY(served::AtomicWriteFile(path, stored, opts));
  if (onCreate && page) onCreate(root_id_, req.Name);

  CommitResult r;
  r.Outcome = kCommitted;
  r.Etag = specwire::Etag(req.Bytes);
  r.HasChecksum = true;
  r.Stored = stored;
  r.Content = req.Text ? std::move(stored) : req.Bytes;
  return r;
}

}  // namespace fernwick::commits
