#include "core/program/installed/find_app.h"

#include <algorithm>

#include "core/apps/host/host.h"
#include "core/apps/launchers/desktop_entry.h"
#include "core/apps/store/paths.h"
#include "core/apps/store/store.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_access.h"
#include "core/program/installed/app_site.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/shell/state/core_state.h"
#include "core/system/file_refs/macfs.h"
#include "core/system/paths/path_rules.h"
#include "core/system/platform/download_mark.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Record;

namespace fp = base::filepath;

namespace {

bool DocumentMissing(const Record& r) { return !base::IsRegular(r.document_path); }

// The page id of the file at path ("" when it cannot be read or has none).
std::string DocumentIDAt(const std::string& path) {
  auto data = base::ReadFileLimited(path, pageapps::kMaxDocumentBytes);
  return data ? htmlutil::ReadFernwickID(*data) : "";
}

// Whether the file at path is the record's moved document: never when it
// carries a download mark other than the record's; then when it is the
// bookmarked file itself, or its code is one the app accepted. A page id
// alone proves nothing: any copy carries it.
bool IsMovedDocument(const Record& r, const std::string& path) {
  auto mark = platform::MarkDigest(path);
  if (!mark || (!mark->empty() && *mark != r.mark)) return false;
  if (macfs::IsBookmarkedFile(r.bookmark, path)) return true;
  auto data = base::ReadFile(path);
  if (!data || data->size() > pageapps::kMaxDocumentBytes) return false;
  auto set = codeset::Of(*data);
  return set && !set->HashV2.empty() && r.code.IsAccepted(set->HashV2);
}

// Whether path may be taken for a moved document at all.
bool MayBeMovedDocument(App& a, const std::string& path) {
  if (pageapps::InTrash(path)) return false;
  if (!a.rt->config_dir.empty() && pathrel::EqualOrUnder(path, CanonicalPath(a.rt->config_dir))) return false;
  return pathrel::ContainWithinHome(CanonicalPath(a.rt->home), path).second;
}

// The record whose document is path, by the direct rule of FindPageApp.
std::optional<Record> DirectMatch(App& a, pageapps::Store& store, const std::string& canonical) {
  for (const Record& r : RecordsOfDocument(store, canonical)) {
    if (r.windowless) return r;
    if (auto [found, healed] = HealLauncher(a, r); found) return healed;
  }
  return std::nullopt;
}

}  // namespace

std::pair<std::string, std::string> BookmarksFor(const std::string& path) {
  return {macfs::Bookmark(path).value_or(""), macfs::Bookmark(fp::Dir(path)).value_or("")};
}

std::pair<bool, Record> HealLauncher(App& a, const Record& r) {
  if (r.windowless) return {false, r};
  if (pageapps::LauncherOf(r.launcher_path, r.id)) return {true, r};
  for (const std::string& entry : macfs::AppsForBundleID(r.bundle_id)) {
    if (!pageapps::LauncherOf(entry, r.id)) continue;
    Record moved = r;
    moved.launcher_path = entry;
    pageapps::Store* store = AppStore(a);
    if (!store) return {true, moved};
    auto stored = store->Update(r.id, [&](Record& x) { x.launcher_path = entry; });
    if (!stored) return {true, moved};
    a.Logf("HTML file apps: {} is now at {}", r.name, entry);
    MarkChanged(a);
    return {true, *stored};
  }
  return {false, r};
}

std::optional<Record> FindPageApp(App& a, const std::string& path, bool follow) {
  pageapps::Store* store = AppStore(a);
  if (!store || path.empty()) return std::nullopt;
  const std::string canonical = CanonicalPath(path);
  if (auto direct = DirectMatch(a, *store, canonical)) return direct;
  if (!MayBeMovedDocument(a, canonical)) return std::nullopt;
  // Only records with a page id can have moved; the file's page id is read
  // once, and only the records carrying the same one are looked at on disk.
  bool any = false;
  (void)store->Matching([&](const Record& r) {
    any = any || !r.document_id.empty();
    return false;
  });
  if (!any) return std::nullopt;
  const std::string page_id = DocumentIDAt(canonical);
  if (page_id.empty()) return std::nullopt;
  for (const Record& listed : store->Matching([&](const Record& r) { return r.document_id == page_id; })) {
    if (!DocumentMissing(listed)) continue;
    auto [found, r] = HealLauncher(a, listed);
    if (!found) continue;
    r = RelocateByBookmark(a, r);
    if (!DocumentMissing(r)) {
      if (SameResolvedPath(r.document_path, canonical)) return r;
      continue;
    }
    if (!IsMovedDocument(r, canonical)) continue;
    return follow ? FollowDocument(a, canonical, r) : r;
  }
  return std::nullopt;
}

Record FollowDocument(App& a, const std::string& path, const Record& r) {
  const std::string old_path = CanonicalPath(r.document_path), new_path = CanonicalPath(path);
  auto [bookmark, folder_bookmark] = BookmarksFor(new_path);
  const std::string page_id = DocumentIDAt(new_path);
  Record moved = r;
  moved.document_path = new_path;
  pageapps::Store* store = AppStore(a);
  auto stored = store ? store->Update(r.id,
                                      [&](Record& x) {
                                        x.document_path = new_path;
                                        x.document_id = page_id;
                                        if (!bookmark.empty()) x.bookmark = bookmark;
                                        if (!folder_bookmark.empty()) x.folder_bookmark = folder_bookmark;
                                      })
                      : base::Result<Record>(std::unexpected(base::Error("installed: no installed-apps store")));
  if (!stored) {
    a.Logf("HTML file apps: could not record that {} moved to {}: {}", r.name, new_path, stored.error().message());
    return moved;
  }
  // The app's site holds the document at its old place: it is built again
  // around the new one at the next request.
  if (old_path != new_path) CloseAppSite(a, r.id);
  a.Logf("HTML file apps: {} now opens {}", r.name, new_path);
  MarkChanged(a);
  return *stored;
}

std::pair<bool, Record> RelocateByFileBookmark(App& a, const Record& r) {
  if (r.bookmark.empty()) return {false, r};
  auto resolved = macfs::ResolveBookmark(r.bookmark);
  if (!resolved || !base::IsRegular(resolved->path)) return {false, r};
  // Thrown away: found, but the record is not made to point into the Trash.
  if (pageapps::InTrash(resolved->path)) return {true, r};
  const std::string canonical = CanonicalPath(resolved->path);
  if (!r.document_id.empty() && DocumentIDAt(canonical) != r.document_id) return {false, r};
  return {true, FollowDocument(a, canonical, r)};
}

namespace {

bool HTMLName(const std::string& path) {
  const std::string name = base::ToLower(fp::Base(path));
  return base::HasSuffix(name, ".html") || base::HasSuffix(name, ".fernwick");
}

bool HiddenBelow(const std::string& path, const std::string& home) {
  if (!base::HasPrefix(path, home + "/")) return false;
  for (const std::string& part : base::Split(path.substr(home.size() + 1), "/"))
    if (!part.empty() && part[0] == '.') return true;
  return false;
}

// The one HTML file of the bookmarked folder carrying the record's page id
// (and no other download mark) that no other app uses; none when there are
// none or several.
std::optional<std::string> OnlyCopyInFolder(App& a, const Record& r, const std::string& folder) {
  if (r.document_id.empty()) return std::nullopt;
  const std::string dir = CanonicalPath(folder), home = CanonicalPath(a.rt->home);
  const std::string config = CanonicalPath(a.rt->config_dir);
  if (dir == config || base::HasPrefix(dir, config + "/")) return std::nullopt;
  if (dir != home && !base::HasPrefix(dir, home + "/")) return std::nullopt;
  auto entries = base::ListDir(dir);
  if (!entries) return std::nullopt;
  std::vector<std::string> others;
  if (pageapps::Store* store = AppStore(a)) {
    for (const Record& o : store->List())
      if (o.id != r.id) others.push_back(CanonicalPath(o.document_path));
  }
  std::optional<std::string> match;
  for (const base::DirEntry& e : *entries) {
    if (e.is_dir) continue;
    const std::string p = CanonicalPath(fp::Join(dir, e.name));
    if (!HTMLName(p) || !base::IsRegular(p) || pageapps::InTrash(p) || HiddenBelow(p, home)) continue;
    if (std::find(others.begin(), others.end(), p) != others.end()) continue;
    if (DocumentIDAt(p) != r.document_id) continue;
    auto mark = platform::MarkDigest(p);
    if (!mark || (!mark->empty() && *mark != r.mark)) continue;
    if (match) return std::nullopt;  // two copies: which one is the app's is not ours to guess
    match = p;
  }
  return match;
}

}  // namespace

Record RelocateByBookmark(App& a, const Record& r) {
  auto [found, after] = RelocateByFileBookmark(a, r);
  if (found || r.folder_bookmark.empty()) return after;
  auto folder = macfs::ResolveBookmark(r.folder_bookmark);
  if (!folder || !base::IsDir(folder->path) || pageapps::InTrash(folder->path)) return after;
  const std::string candidate = fp::Join(folder->path, fp::Base(r.document_path));
  if (!pageapps::InTrash(candidate) && base::IsRegular(candidate) && !SameResolvedPath(candidate, r.document_path) &&
      (r.document_id.empty() || DocumentIDAt(candidate) == r.document_id))
    return FollowDocument(a, candidate, r);
  return after;
}

Record RelocateForLaunch(App& a, const Record& r) {
  if (base::IsRegular(r.document_path) && !pageapps::InTrash(r.document_path)) return r;
  Record after = RelocateByBookmark(a, r);
  if (base::IsRegular(after.document_path) || after.folder_bookmark.empty()) return after;
  auto folder = macfs::ResolveBookmark(after.folder_bookmark);
  if (!folder || !base::IsDir(folder->path) || pageapps::InTrash(folder->path)) return after;
  if (auto copy = OnlyCopyInFolder(a, after, folder->path)) return FollowDocument(a, *copy, after);
  return after;
}

}  // namespace fernwick::installed
