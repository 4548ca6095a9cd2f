#include "core/served/host/write_news.h"

#include "core/served/commits/commit_host.h"
#include "core/served/storage/page_state_store.h"
#include "core/served/storage/path_locks.h"
#include "core/served/answers/version_answers.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"

namespace fernwick::servedhost {

void WriteNews::Heard(std::string_view kind, const std::string& path, std::string_view stored, bool text) const {
  if (!text) return;
  if (kind == "browser-save") {
    if (document_saved) document_saved(servedfront::RealOr(path), stored);
    return;
  }
  if (kind == "restore" || kind == "guard-restore" || kind == "sync-download" || kind == "external-rebase") {
    if (external_write) external_write(servedfront::RealOr(path), stored);
  }
}

void WriteNews::Observed(commits::CommitHost& c, const std::string& event, const std::string& rel) const {
  if (auto rebased = c.ObserveOutside(event, rel)) {
    Heard("external-rebase", rebased->first, rebased->second, true);
    return;
  }
  if ((event != "change" && event != "add") || !external_write || !commits::IsPageDocument(rel)) return;
  if (!c.registry()) return;
  auto path = c.registry()->ResolveWrite(rel);
  if (!path) return;
  std::string bytes;
  {
    // (Only the page is read here: the version its last save may still be
    // keeping is left to that save's next one, not kept now.)
    served::HeldLock held = served::PackagePathLocks().LockLeavingTail(*path);
    auto read = base::ReadFile(*path);
    if (!read) return;
    auto logical = served::LogicalDocument(c.base_dir(), rel, *read);
    if (!logical) return;
    const std::string tag = specwire::Etag(*logical);
    if (std::optional<std::string> seen = c.store().LastObserved(*path); seen && *seen == tag) return;
    c.store().NoteObserved(*path, tag);
    bytes = std::move(*read);
  }
  external_write(servedfront::RealOr(*path), bytes);
}

}  // namespace fernwick::servedhost
