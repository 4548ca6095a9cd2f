#include "core/program/installed/locate_app.h"

#include "core/apps/declaration/parse.h"
#include "core/apps/declaration/service_script.h"
#include "core/apps/declaration/spec_json.h"
#include "core/apps/host/host.h"
#include "core/apps/snapshots/snapshot.h"
#include "core/apps/store/grants.h"
#include "core/apps/store/paths.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_activity.h"
#include "core/program/installed/live_revoke.h"
#include "core/program/installed/app_site.h"
#include "core/program/installed/find_app.h"
#include "core/program/installed/launch.h"
#include "core/program/installed/open_app.h"
#include "core/program/installed/uninstall_app.h"
#include "core/program/sites/tiers.h"
#include "core/program/trusted/open.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/shell/state/core_state.h"
#include "core/trust/code_identity/codeset.h"
#include "core/trust/network_reach/netlimit.h"
#include "lib/base/file_util.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Launch;
using pageapps::Pick;
using pageapps::Record;

namespace {

base::Error Err(std::string_view text, std::string_view code) {
  return base::Error("installed: " + std::string(text), code);
}

// The document's bytes when path names a plain file (links followed) of at
// most the store's document limit.
std::optional<std::string> DocumentBytes(const std::string& path) {
  auto info = base::Stat(path);
  if (!info || !info->is_regular || info->size > static_cast<int64_t>(pageapps::kMaxDocumentBytes)) return std::nullopt;
  auto data = base::ReadFile(path);
  if (!data) return std::nullopt;
  return std::move(*data);
}

Launch RefusedLaunch(std::string code, const std::string& path, const Record& r) {
  Launch l = Launch::Refuse(std::move(code));
  l.path = path;
  l.title = r.name;
  return l;
}

bool PickableHTML(const std::string& path) {
  return IsHTMLFile(path) && !pageapps::InTrash(CanonicalPath(path));
}

// Drops what a new file must earn again, under the store's lock (touches
// only the grants, the activity log and the window).
base::Result<std::vector<std::string>> DropForNewFile(App& a, const Record& r) {
  pageapps::Grants* grants = a.apps->stores().grants.get();
  if (!grants) return std::vector<std::string>{};
  auto dropped = grants->DropForNewFile(r.id);
  if (!dropped) return dropped;
  for (const std::string& power : *dropped) LogApp(a, r.id, pageapps::Activity::Of("revoke", power));
  if (!dropped->empty()) (void)TellRevoked(a, r.id, *dropped, true);
  return dropped;
}

// A service app may only move to the person's own file that declares a
// windowless service with its script, whose name no other app provides.
base::Status CheckServiceFile(App& a, const Pick& pick, const Record& r) {
  if (pick.owner != "yours") return std::unexpected(Err("not a file the person can claim", "app-failed"));
  auto data = DocumentBytes(pick.path);
  auto decl = data ? pageapps::ParseDeclaration(*data) : std::nullopt;
  if (!decl || !decl->IsService() || !pageapps::ExtractServiceScript(*data))
    return std::unexpected(Err(kNotHTMLFile, "app-not-html"));
  if (a.apps->stores().apps->ServiceNameTaken(decl->provides->name, r.id))
    return std::unexpected(Err(kAppNameTaken, kAppNameTaken));
  return {};
}

}  // namespace

base::Result<pageapps::OwnerDecision> DecideAppOwner(App& a, const std::string& path, bool* claimed) {
  *claimed = false;
  if (a.tiers && a.tiers->MadeByFernwick(path)) return pageapps::OwnerDecision{.owner = std::string("yours")};
  const tier::Store* store = a.tiers ? a.tiers->Store() : nullptr;
  tier::SeenRecord seen;
  if (store) seen = store->Seen(path).first;
  auto decided = TRY(pageapps::DecideOwner(path, seen));
  if (decided.owner != "elsewhere" || !store) return decided;
  auto [mine, found] = store->PathTrust(path);
  if (found && (mine.how == "answer" || mine.how == "command")) {
    decided.owner = std::string("yours");
    *claimed = true;
  }
  return decided;
}

base::Result<Pick> PickFor(App& a, const std::string& path) {
  Pick p;
  p.path = path;
  auto data = DocumentBytes(path);
  auto owner = TRY(DecideAppOwner(a, path, &p.claimed));
  p.owner = owner.owner;
  p.mark = owner.mark;
  if (data) {
    p.document_id = htmlutil::ReadFernwickID(*data);
    if (p.owner != "yours") p.reach = netlimit::Reach(*data);
    if (auto set = codeset::Of(*data)) p.code = set->HashV2;
  }
  std::tie(p.bookmark, p.folder_bookmark) = BookmarksFor(path);
  return p;
}

base::Result<pageapps::LocateResult> LocateFile(App& a, const std::string& path, const Record& r) {
  pageapps::Store* store = a.apps ? a.apps->stores().apps.get() : nullptr;
  if (!store) return std::unexpected(Err(kNoSuchApp, "app-failed"));
  Pick pick = TRY(PickFor(a, path));
  if (r.windowless) TRY(CheckServiceFile(a, pick, r));
  auto located = store->Locate(r.id, [&] { return DropForNewFile(a, r); }, pick);
  if (!located) {
    a.Logf("HTML file apps: could not point {} at {}: {}", r.name, path, located.error().message());
    return located;
  }
  if (!located->same && !pick.code.empty()) {
    if (auto data = DocumentBytes(path)) {
      auto decl = pageapps::ParseDeclaration(*data);
      if (auto snap = pageapps::TakeSnapshot(*data, pick.code, decl ? decl->Powers() : std::vector<std::string>{}))
        SaveAppSnapshot(a, r.id, *snap);
    }
  }
  // The site holds the old document (and, for a page not the person's, its
  // old policy): it is built again at its next use.
  if (!located->same || located->owner != "yours" || CanonicalPath(r.document_path) != CanonicalPath(path))
    CloseAppSite(a, r.id);
  a.Logf("HTML file apps: {} now opens {}", r.name, path);
  if (r.windowless) {
    auto data = DocumentBytes(path);
    auto decl = data ? pageapps::ParseDeclaration(*data) : std::nullopt;
    if (decl && decl->IsService()) {
      auto st = store->Update(r.id, [&](Record& x) {
        x.service_name = decl->provides->name;
        x.provides = pageapps::ToJson(*decl->provides);
      });
      if (!st) a.Logf("HTML file apps: could not record what {} provides now: {}", r.name, st.error().message());
    }
  }
  if (a.rt->core) a.rt->core->Changed();
  return located;
}

Launch LocatePageApp(App& a, const Record& r, const std::string& path) {
  if (!PickableHTML(path)) return RefusedLaunch("notHTML", path, r);
  auto resolved = flows::ValidateDocumentPath(a, path);
  if (!resolved) return RefusedLaunch(resolved.error().message() == flows::kRefuseMissing ? "missing" : "failed", path, r);
  if (!LocateFile(a, *resolved, r)) return Launch::Refuse("failed");
  auto now = a.apps->Get(r.id);
  if (!now) return Launch::Refuse("failed");
  return ResolveLaunch(a, *now);
}

base::Status LocatePageAppAt(App& a, const std::string& id, const std::string& path) {
  auto r = a.apps ? a.apps->Get(id) : std::nullopt;
  if (!r) return std::unexpected(Err(kNoSuchApp, "app-failed"));
  if (!PickableHTML(path)) return std::unexpected(Err(kNotHTMLFile, "app-not-html"));
  auto resolved = flows::ValidateDocumentPath(a, path);
  if (!resolved) return std::unexpected(Err(resolved.error().message(), resolved.error().message()));
  TRY(LocateFile(a, *resolved, *r));
  return {};
}

}  // namespace fernwick::installed
