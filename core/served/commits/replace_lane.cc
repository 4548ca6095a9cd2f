// The replace lane (restores of earlier states) and the rebase lane (a page
// rebased after a change made outside the program).
#include "core/served/commits/commit_host.h"
#include "core/shared/html_edits/banner.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/sidecars.h"
#include "core/served/storage/version_files.h"
#include "core/served/storage/version_name.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/filepath.h"

namespace fernwick::commits {
namespace {

CommitResult ReplaceRefused(std::string reason) {
  CommitResult r;
  r.Outcome = kRefused;
  r.Reason = std::move(reason);
  return r;
}

std::string RealPathOr(const std::string& path) {
  auto real = base::filepath::EvalSymlinks(path);
  return real ? *real : path;
}

}  // namespace

base::Result<CommitResult> CommitHost::CommitReplace(CommitRequest& req, const std::string& path) {
  const std::string site = served::BackupSiteName(req.Name);
  std::string page = CanonicalForWrite(htmlutil::StripToken(htmlutil::StripOfflineBoot(req.Bytes)));
  auto [file, logical] = TRY(SplitWrite(req.Name, std::move(page), /*compose_from_stored=*/true));
  if (req.Safety) {
    auto current = CurrentLogical(base_dir_, req.Name, path);
    if (!current) return ReplaceRefused("room-unavailable");
    if (*current && !served::CreateBackup(base_dir_, site, **current)) return ReplaceRefused("backup-failed");
  }
  // Every restore keeps the bytes it replaces, so putting an earlier state
  // back never loses the current one.
  if (!KeepReplacedVersion(req.Name, path).kept) return ReplaceRefused("backup-failed");
  (void)served::CreateBackup(base_dir_, site, file);

  std::string stored = TRY(PlaceBytes(req.Name, path, logical, nullptr));
  if (hooks_->Broadcasts(req.Name))
    hooks_->Broadcast(req.Name, ProjectLiveHTML(req.Name, path, file), "server-save", "saved");
  served::WriteAPISidecar(base_dir_, req.Name, logical);
  if (!TailwindCSSName(logical).empty()) (void)hooks_->RefreshTailwind(logical);
  const std::string etag = specwire::Etag(logical);
  store_->NoteObserved(path, etag);

  CommitResult r;
  r.Outcome = kCommitted;
  r.Etag = etag;
  r.Stored = std::move(stored);
  r.Content = std::move(logical);
  return r;
}

base::Result<CommitResult> CommitHost::CommitRebase(CommitRequest& req, const std::string& path) {
  const std::string& logical = req.Bytes;
  const std::string file = served::SplitPage(logical).first;
  (void)served::CreateBackup(base_dir_, served::BackupSiteName(req.Name), file);
  std::string stored = TRY(served::StorePageState(base_dir_, req.Name, logical, /*strict=*/false));
  hooks_->MarkPending(base_dir_, req.Name, stored, {});
  if (onBeforeWrite) onBeforeWrite(RealPathOr(path), stored);
  served::AtomicWriteOptions opts;
  opts.sync_dir = syncDir;
  TRY(served::AtomicWriteFile(path, stored, opts));

  CommitResult r;
  r.Outcome = kCommitted;
  r.HasChecksum = true;
  r.Etag = specwire::Etag(logical);
  r.Stored = std::move(stored);
  r.Content = logical;
  return r;
}

}  // namespace fernwick::commits
