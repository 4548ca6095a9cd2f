#include "core/program/installed/app_watch.h"

#include <vector>

#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/session.h"
#include "core/apps/host/host.h"
#include "core/apps/store/paths.h"
#include "core/apps/store/store.h"
#include "core/pages/live_sync/livesync.h"
#include "core/pages/session/manager.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_access.h"
#include "core/program/installed/app_site.h"
#include "core/program/installed/document_hooks.h"
#include "core/program/installed/find_app.h"
#include "core/program/installed/moved_document.h"
#include "core/program/installed/open_app.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/sites.h"
#include "core/program/sites/tiers.h"
#include "core/served/host/host.h"
#include "core/shell/state/core_state.h"
#include "core/system/watch/filewatch.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Record;

namespace {

void FactsChanged(App& a) {
  if (a.rt->core) a.rt->core->Changed();
}

bool Within(const std::string& path, const std::string& folder) {
  return !folder.empty() && (path == folder || base::HasPrefix(path, folder + "/"));
}

// Where the core follows a document: an HTML file in the home folder, not
// in a trash folder and not in the core's own configuration.
bool Followable(App& a, const std::string& path) {
  if (!IsHTMLFile(path) || pageapps::InTrash(path) || filewatch::InTrashPath(path)) return false;
  const std::string config = CanonicalPath(a.rt->config_dir);
  if (Within(path, config) || Within(path, a.rt->config_dir)) return false;
  const std::string home = CanonicalPath(a.rt->home);
  return base::HasPrefix(path, home + "/");
}

// Both bookmarks made again; one that cannot be made leaves the old.
void RefreshAppBookmarks(App& a, const std::string& id, const std::string& path) {
  pageapps::Store* store = AppStore(a);
  if (!store) return;
  auto [file, folder] = BookmarksFor(path);
  if (file.empty() && folder.empty()) return;
  auto st = store->Update(id, [&](Record& now) {
    if (!file.empty()) now.bookmark = file;
    if (!folder.empty()) now.folder_bookmark = folder;
  });
  if (!st) a.Logf("HTML file apps: could not refresh where {} finds its file: {}", id, st.error().message());
}

void RunAppWatch(App& a, const std::string& id, std::shared_ptr<filewatch::Watcher> w) {
  while (std::optional<filewatch::Event> e = w->Events().Recv()) {
    if (!a.apps || a.apps->Closing()) break;
    pageapps::Store* store = AppStore(a);
    std::optional<Record> r = store ? store->Get(id) : std::nullopt;
    if (!r) break;
    const std::string doc = CanonicalPath(r->document_path);
    if (e->kind == filewatch::kMoved) {
      const std::string to = CanonicalPath(e->path);
      if (to == doc) continue;  // followed already (a served folder's own move)
      if (!Followable(a, to)) {
        w->SetPath(doc);
        HandleWatchedFileChanged(a, doc, *r);
        FactsChanged(a);
        continue;
      }
      Record followed = FollowDocument(a, to, *r);
      AfterDocumentMoved(a, doc, to, followed);
    } else if (e->kind == filewatch::kChanged) {
      if (CanonicalPath(e->path) == doc) HandleWatchedFileChanged(a, doc, *r);
    } else if (e->kind == filewatch::kMissing) {
      auto [found, after] = RelocateByFileBookmark(a, *r);
      if (found && CanonicalPath(after.document_path) != doc) {
        AfterDocumentMoved(a, doc, CanonicalPath(after.document_path), after);
      } else {
        FactsChanged(a);
      }
    }
  }
  a.apps->watches().Leave();
}

}  // namespace

void StartAppFileWatches(App& a) {
  pageapps::Store* store = AppStore(a);
  if (!store || a.apps->Closing()) return;
  a.apps->watches().Begin();
  for (const Record& r : store->List()) SyncAppWatch(a, r);
}

void SyncAppWatch(App& a, const Record& r) {
  if (!a.apps || r.id.empty() || r.document_path.empty() || a.apps->Closing()) return;
  const std::string doc = CanonicalPath(r.document_path);
  auto w = a.apps->watches().Sync(r.id, doc);
  if (!w) {
    a.Logf("HTML file apps: could not watch {}: {}", doc, w.error().message());
    return;
  }
  if (!*w) return;
  std::shared_ptr<filewatch::Watcher> watcher = *w;
  const std::string id = r.id;
  if (!a.tasks.Go("app watch " + id, [&a, id, watcher](const base::Context&) { RunAppWatch(a, id, watcher); })) {
    a.apps->watches().Stop(id);
    a.apps->watches().Leave();
  }
}

void StopAppWatch(App& a, const std::string& id) {
  if (a.apps) a.apps->watches().Stop(id);
}

void StopAllAppWatches(App& a) {
  if (a.apps) a.apps->watches().StopAll();
}

bool IsServerOwnWrite(App& a, const std::string& path, std::string_view bytes) {
  if (a.served_host && a.served_host->WroteLast(path, bytes)) return true;
  std::shared_ptr<server::session::File> file;
  {
    std::lock_guard lk(a.mu);
    for (const auto& site : a.sites) {
      if (site->Closed()) continue;
      if ((file = site->sessions->LookupByPath(path))) break;
    }
  }
  if (!file) return false;
  const std::string hash = base::Sha256Hex(bytes);
  std::lock_guard held(*file);
  return file->WrittenByThisHost() && !file->ExternalWriteSinceOwnWrite() && file->LastServerWrite() == hash;
}

void HandleWatchedFileChanged(App& a, const std::string& path, const Record& r) {
  auto bytes = base::ReadFileLimited(path, pageapps::kMaxDocumentBytes);
  if (!bytes) return;
  if (a.apps->own_writes().Is(path, *bytes) || IsServerOwnWrite(a, path, *bytes)) {
    RefreshAppBookmarks(a, r.id, path);
    return;
  }
  DocumentOutsideEdited(a, path, *bytes);
  // Open copies on single-file sites check the file at once.
  if (a.rt->livesync) a.rt->livesync->Poke(path);
  if (a.served_host) (void)a.served_host->PublishExternalChange(path, *bytes);
}

void AfterDocumentMoved(App& a, const std::string& old_path, const std::string& new_path, const Record& r) {
  const bool moved = !old_path.empty() && old_path != new_path;
  if (old_path != new_path) KeepApartAfter(a, old_path, r);
  if (moved && a.tiers) {
    if (const tier::Store* tiers = a.tiers->Store()) {
      if (auto st = tiers->Rebind(old_path, new_path); !st)
        a.Logf("HTML file apps: could not carry the trust of {} to {}: {}", old_path, new_path, st.error().message());
    }
  }
  std::string url;
  if (moved) {
    url = RebindMovedSiteDocument(a, old_path, new_path);
    CarryPageToken(a, r, old_path, new_path);
  }
  if (a.bridge) {
    if (std::shared_ptr<appbridge::AppSession> s = a.bridge->SessionOf(r.id)) s->LoadedMovedTo(new_path);
  }
  SyncAppWatch(a, r);
  if (!moved || !a.apps->WindowRunning(r.id)) return;
  if (url.empty()) url = DocumentTargetForApp(a, r).url;
  if (url.empty()) return;
  auto parsed = http::Parse(url);
  if (!parsed || parsed->path.empty()) return;
  (void)a.apps->TellMoved(r.id, parsed->path, new_path);
}

void NoteAppStructureMove(App& a, const std::string& old_place, const std::string& new_place, bool dir) {
  pageapps::Store* store = AppStore(a);
  if (!store) return;
  // The old place is gone: its existing part resolved, the rest as named.
  const std::string from = flows::DocumentPath(old_place).value_or(CanonicalPath(old_place));
  const std::string to = CanonicalPath(new_place);
  for (const Record& r : store->List()) {
    const std::string doc = CanonicalPath(r.document_path);
    std::string now;
    if (dir) {
      if (base::HasPrefix(doc, from + "/")) now = base::filepath::Join(to, doc.substr(from.size() + 1));
    } else if (doc == from) {
      now = to;
    }
    if (now.empty() || now == doc || pageapps::InTrash(now) || filewatch::InTrashPath(now) || !IsHTMLFile(now))
      continue;
    Record followed = FollowDocument(a, now, r);
    AfterDocumentMoved(a, doc, now, followed);
  }
}

}  // namespace fernwick::installed
