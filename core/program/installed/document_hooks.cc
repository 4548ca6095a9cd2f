#include "core/program/installed/document_hooks.h"

#include <optional>
#include <vector>

#include "core/apps/declaration/parse.h"
#include "core/apps/host/host.h"
#include "core/apps/powers/served.h"
#include "core/apps/script_policy/script_policy.h"
#include "core/apps/store/store.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_access.h"
#include "core/program/installed/app_scripts.h"
#include "core/program/installed/app_writes.h"
#include "core/program/installed/find_app.h"
#include "core/program/services/lifecycle.h"
#include "core/program/sites/anchors.h"
#include "core/program/sites/tiers.h"
#include "core/pages/site/answers.h"
#include "core/shell/planner/refusals.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/paths/path_rules.h"
#include "core/system/platform/download_mark.h"
#include "core/system/platform/folder_identity.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/network_reach/netlimit.h"
#include "lib/base/filepath.h"
#include "lib/http/url.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Record;

namespace fp = base::filepath;

namespace {

std::string CodeOf(std::string_view bytes) {
  auto set = codeset::Of(bytes);
  return set ? set->HashV2 : std::string();
}

// Writes the bookmarks that could be made into the record.
void RefreshBookmarks(App& a, pageapps::Store& store, const Record& r, const std::pair<std::string, std::string>& marks) {
  const auto& [file, folder] = marks;
  if (file.empty() && folder.empty()) return;
  auto st = store.Update(r.id, [&](Record& now) {
    if (!file.empty()) now.bookmark = file;
    if (!folder.empty()) now.folder_bookmark = folder;
  });
  if (!st) a.Logf("HTML file apps: could not refresh where {} finds its file: {}", r.name, st.error().message());
}

}  // namespace

void NotePageAppSaved(App& a, const std::string& path, std::string_view bytes) {
  pageapps::Store* store = AppStore(a);
  if (!store) return;
  const std::string canonical = CanonicalPath(path);
  const std::vector<Record> records = RecordsOfDocument(*store, canonical);
  if (records.empty()) return;
  // The document's watch sees this write come back: it is no outside edit.
  a.apps->own_writes().Record(canonical, bytes);
  const std::string code = CodeOf(bytes);
  const auto marks = BookmarksFor(canonical);
  const bool shared = SharedOn(a, canonical);
  bool changed = false;
  for (const Record& r : records) {
    if (!code.empty()) {
      auto pending = store->OwnSave(r.id, code, shared);
      if (!pending) {
        a.Logf("HTML file apps: could not record own save on {}: {}", r.name, pending.error().message());
      } else if (*pending != !r.code.pending.empty()) {
        changed = true;
      }
    }
    RefreshBookmarks(a, *store, r, marks);
    if (r.windowless) svchost::ReconcileHeadlessService(a, canonical, bytes, r);
  }
  if (changed) MarkChanged(a);
}

void DocumentOutsideEdited(App& a, const std::string& path, std::string_view bytes) {
  pageapps::Store* store = AppStore(a);
  if (!store) return;
  const std::string canonical = CanonicalPath(path);
  const std::vector<Record> records = RecordsOfDocument(*store, canonical);
  if (records.empty()) return;
  const auto marks = BookmarksFor(canonical);
  // The echo of a write the core made for an app (recorded as the app's
  // own write): only where the file is found changes.
  if (IsOwnAppWrite(a, canonical, bytes)) {
    for (const Record& r : records) RefreshBookmarks(a, *store, r, marks);
    return;
  }
  a.apps->own_writes().Clear(canonical);
  RecordServerOutsideObservation(a, canonical, bytes);
  const std::string code = CodeOf(bytes);
  const bool shared = SharedOn(a, canonical);
  bool changed = false;
  for (const Record& r : records) {
    if (!r.mark.empty()) (void)platform::CarryAppDownloadMark(canonical, r.mark);
    const std::string mark = platform::MarkDigest(canonical).value_or("");
    pageapps::Reach reach;
    if (r.owner != pageapps::kYours) reach = netlimit::Reach(bytes);
    if (auto st = store->OutsideEdit(r.id, code, mark, shared, reach); !st) {
      a.Logf("HTML file apps: could not record outside edit on {}: {}", r.name, st.error().message());
    } else {
      changed = true;
    }
    RefreshBookmarks(a, *store, r, marks);
    if (r.windowless) svchost::ReconcileHeadlessService(a, canonical, bytes, r);
  }
  if (changed) MarkChanged(a);
}

std::string AppReachPrefix(App& a, const std::string& canonical, const std::string& page_url, const Record& r,
                           const std::string& site_root) {
  if (r.owner != pageapps::kYours) return "";
  auto url = http::Parse(page_url);
  if (!url || url->path.empty()) return "";
  const std::string home = CanonicalPath(a.rt->home);
  if (auto folder = flows::TrustedAnchor(a, canonical)) {
    const std::string anchor = CanonicalPath(*folder);
    // Through a served folder the address's "/" is that folder: a trusted
    // folder at or above it reaches the whole site.
    const std::string root = site_root.empty() ? home : CanonicalPath(site_root);
    if (anchor == root || (!site_root.empty() && fp::IsWithin(anchor, root))) return "/";
    if (!pathrel::ContainWithinHome(home, anchor).second) return "";
    auto rel = fp::Rel(root, anchor);
    if (!rel || rel->empty() || *rel == "." || rel->starts_with("..")) return "";
    return "/" + *rel + "/";
  }
  if (a.tiers && a.tiers->MadeByFernwick(canonical) && CanonicalPath(fp::Dir(canonical)) != home) {
    const std::string dir = fp::Dir(url->path);
    return dir == "." || dir == "/" ? "/" : dir + "/";
  }
  return "";
}

std::pair<std::string, std::string> AppServed(App& a, const std::string& path, std::string_view read,
                                              std::string_view sent, const std::string& page_url,
                                              const std::string& site_root, std::string_view asked) {
  pageapps::Store* store = AppStore(a);
  if (!store) return {};
  const std::string canonical = CanonicalPath(path);
  auto r = store->ForDocument(canonical);
  if (!r) return {};
  auto set = codeset::Of(read);
  if (!set) return {};
  pageapps::Loaded facts{.Path = canonical, .Hash = set->HashV2, .Unpinned = set->UnpinnedV2};
  if (auto decl = pageapps::ParseDeclaration(read)) facts.Can = decl->Powers();
  bool powerful = false;
  for (const std::string& p : facts.Can) powerful = powerful || p == "full-access" || p.starts_with("service:");
  std::string policy;
  if (powerful) {
    auto sent_set = codeset::Of(sent);
    if (!sent_set) return {"", pageapps::ScriptPolicy(page_url, {}, {})};
    const std::string prefix = AppReachPrefix(a, canonical, page_url, *r, site_root);
    pageapps::AppScripts scripts = pageapps::FilterAppScripts(page_url, prefix, *sent_set);
    facts.Unpinned = std::move(scripts.unpinned);
    std::vector<std::string> allowed = sent_set->Pinned;
    allowed.insert(allowed.end(), scripts.allowed.begin(), scripts.allowed.end());
    policy = pageapps::ScriptPolicy(page_url, allowed, {prefix});
  }
  return {a.apps->MintServed(std::move(facts), asked), std::move(policy)};
}

std::string DocumentPolicy(App& a, const std::string& path, const std::string& page_url) {
  pageapps::Store* store = AppStore(a);
  if (!store) return "";
  auto r = store->ForDocument(CanonicalPath(path));
  if (!r || CountsAsYours(a, *r)) return "";
  return netlimit::Policy(page_url, r->code.reach);
}

base::Status OpenPageApp(App& a, const std::string& path) {
  std::optional<Record> r = AppStore(a) ? FindPageApp(a, path, true) : std::nullopt;
  if (!r) return std::unexpected(server::ActionRefusal("The app was removed. Install it again from this menu."));
  if (!a.rt->cfg->PageAppsEnabled())
    return std::unexpected(server::ActionRefusal(appcore::RefusalMessage(appcore::Refuse("apps-off", "linux"), "linux")));
  return a.apps->OpenWindow(*r, "");
}

void FillAppHooks(App& a, server::Hooks& h) {
  h.OpenApp = [&a](const std::string& p) { return OpenPageApp(a, p); };
  h.Saved = [&a, before = std::move(h.Saved)](const std::string& p, std::string_view bytes) {
    if (before) before(p, bytes);
    NotePageAppSaved(a, p, bytes);
  };
  h.ExternalWrite = [&a, before = std::move(h.ExternalWrite)](const std::string& p, std::string_view bytes) {
    if (before) before(p, bytes);
    DocumentOutsideEdited(a, p, bytes);
  };
  h.AppServed = [&a](const std::string& p, std::string_view read, std::string_view sent, const std::string& url,
                     std::string_view asked) {
    return AppServed(a, p, read, sent, url, "", asked);
  };
  h.DocumentPolicy = [&a](const std::string& p, const std::string& url) { return DocumentPolicy(a, p, url); };
  h.AppScripts = [&a](const base::Context& ctx, const std::string& p, std::string page, const std::string& url,
                      bool live) { return ProjectAppScripts(a, ctx, p, std::move(page), url, live); };
  h.AppInstalled = [&a](const std::string& p) { return InstalledAppAtPath(a, p).has_value(); };
  h.AppID = [&a](const std::string& p) {
    auto r = InstalledAppAtPath(a, p);
    return r ? r->id : std::string();
  };
}

}  // namespace fernwick::installed
