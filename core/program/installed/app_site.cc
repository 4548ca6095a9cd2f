#include "core/program/installed/app_site.h"

#include <fmt/format.h>

#include "core/pages/live_sync/livesync.h"
#include "core/pages/server/server.h"
#include "core/pages/session/manager.h"
#include "core/pages/session/paths.h"
#include "core/pages/site/hooks.h"
#include "core/program/installed/addresses.h"
#include "core/program/sites/anchors.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/tiers.h"
#include "core/shell/state/core_state.h"
#include "core/system/paths/path_rules.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::installed {

using flows::Routed;
using flows::Site;
using hoststate::App;
using pageapps::Record;

namespace fp = base::filepath;
namespace session = server::session;

namespace {

bool InServingFolder(App& a, const std::string& path) {
  auto owner = flows::ResolveDocument(a, path);
  return owner && owner->kind == flows::kOwnerServed;
}

// The first open site with key. REQUIRES: a.mu held.
std::shared_ptr<Site> OpenSiteLocked(App& a, const std::string& key) {
  for (const auto& s : a.sites) {
    if (s->key == key && !s->Closed()) return s;
  }
  return nullptr;
}

// Leaves only path registered on site. REQUIRES: a.mu held.
void KeepOnlyLocked(Site& site, const std::string& path) {
  for (const session::RegistrationInfo& reg : site.sessions->Registrations()) {
    if (!session::SamePath(reg.path, path)) site.sessions->Unregister(reg.path);
  }
}

// Takes path away from a document's own site that still holds it.
// REQUIRES: a.mu held.
void DropFromOwnSiteLocked(App& a, const std::string& path) {
  std::shared_ptr<Site> holder = flows::LookupLocked(a, path, nullptr);
  if (holder && !holder->IsAppSite() && !holder->IsFolderSite()) holder->sessions->Unregister(path);
}


}  // namespace

std::string AppSiteKey(const std::string& id) { return "app:" + id; }

void SyncAppSiteTrustedRoot(App& a, Site& site, const std::string& id) {
  if (site.Closed()) return;
  auto r = AppRecordByID(a, id);
  if (!r || r->owner != pageapps::kYours) return;
  auto folder = flows::TrustedAnchor(a, CanonicalPath(r->document_path));
  if (!folder) return;
  if (auto st = site.sessions->InstallTrustedRoot(*folder); !st && !st.error().Is(session::kCodeRevoked)) {
    a.Logf("Could not install trusted root {} for app {}: {}", *folder, r->name, st.error().message());
  }
}

std::shared_ptr<Site> BuildAppSite(App& a, const std::string& path, const Record& given) {
  const Record r = EnsureAppAddress(a, given);
  flows::AppSiteShape shape;
  shape.slug = r.address;
  const std::string id = r.id;
  // A registration that moved to a new file: for the person's own app a
  // stranger unless the program made it, for any other always.
  shape.stranger = [&a, id, r](const std::string& p) {
    Record now = AppRecordByID(a, id).value_or(r);
    if (now.owner != pageapps::kYours) return true;
    return !a.tiers || !a.tiers->MadeByFernwick(p);
  };
  shape.served_owner = [&a](const std::string& p) { return InServingFolder(a, p); };
  shape.hooks = [&a](server::Hooks& h) {
    h.AppInstalled = [&a](const std::string& p) { return InstalledAppAtPath(a, p).has_value(); };
    h.AppID = [&a](const std::string& p) {
      auto rec = InstalledAppAtPath(a, p);
      return rec ? rec->id : std::string();
    };
  };
  shape.arm = [&a, id](Site& site) { SyncAppSiteTrustedRoot(a, site, id); };
  auto site = flows::BuildSite(a, fp::Dir(path), AppSiteKey(r.id), false, &shape);
  site->srv->SetSiteLabel(r.name);
  return site;
}

std::shared_ptr<Site> OpenAppSite(App& a, const std::string& id) {
  std::lock_guard lk(a.mu);
  return OpenSiteLocked(a, AppSiteKey(id));
}

std::optional<Routed> RouteAppSite(App& a, const std::string& path, session::Provenance via, const Record& given) {
  const Record r = EnsureAppAddress(a, given);
  if (r.address.empty()) return std::nullopt;
  const std::string key = AppSiteKey(r.id);
  if (auto existing = OpenAppSite(a, r.id)) existing->Arm();
  const bool served = InServingFolder(a, path);
  {
    std::unique_lock lk(a.mu);
    if (a.stopping || served) return std::nullopt;
    if (auto site = OpenSiteLocked(a, key)) {
      KeepOnlyLocked(*site, path);
      site->anchor = fp::Dir(path);
      auto rel = flows::RegisterLocked(a, *site, path, via);
      lk.unlock();
      if (!rel) return std::nullopt;
      SyncAppSiteTrustedRoot(a, *site, r.id);
      return Routed{site, *rel};
    }
    DropFromOwnSiteLocked(a, path);
  }
  auto site = BuildAppSite(a, path, r);
  site->Arm();
  std::unique_lock lk(a.mu);
  if (a.stopping) {
    lk.unlock();
    site->Close();
    return std::nullopt;
  }
  if (auto won = OpenSiteLocked(a, key)) {
    auto rel = flows::RegisterLocked(a, *won, path, via);
    lk.unlock();
    site->Close();
    if (!rel) return std::nullopt;
    SyncAppSiteTrustedRoot(a, *won, r.id);
    return Routed{won, *rel};
  }
  DropFromOwnSiteLocked(a, path);
  auto rel = flows::RegisterLocked(a, *site, path, via);
  if (!rel) {
    lk.unlock();
    site->Close();
    return std::nullopt;
  }
  flows::PublishLocked(a, site);
  lk.unlock();
  a.Logf("HTML file apps: {} at http://{}", r.name, site->host);
  return Routed{site, *rel};
}

void CloseAppSite(App& a, const std::string& id) {
  if (id.empty()) return;
  std::shared_ptr<Site> site;
  std::vector<std::string> paths;
  {
    std::lock_guard lk(a.mu);
    for (const auto& s : a.sites) {
      if (s->key == AppSiteKey(id)) {
        site = s;
        break;
      }
    }
    if (!site) return;
    for (const auto& reg : site->sessions->Registrations()) paths.push_back(reg.path);
    site->Close();
    flows::RemoveSiteLocked(a, site);
  }
  for (const std::string& p : paths) {
    if (a.rt->livesync) a.rt->livesync->DropSubscribers(p);
    a.unsaved.Forget(p);
  }
}

AppTarget DocumentTargetForApp(App& a, const Record& given) {
  AppTarget t;
  auto abs = fp::Abs(given.document_path);
  if (!abs || given.document_path.empty()) {
    t.refusal = "failed";
    return t;
  }
  if (!base::Exists(*abs)) {
    t.refusal = "file-missing";
    return t;
  }
  auto real = fp::EvalSymlinks(*abs);
  if (!real) {
    t.refusal = "failed";
    return t;
  }
  const std::string path = fp::Clean(*real);
  if (!pathrel::ContainWithinHome(CanonicalPath(a.rt->home), path).second) {
    t.refusal = "file-outside-home";
    return t;
  }
  const Record r = EnsureAppAddress(a, given);
  if (auto owner = flows::ResolveDocument(a, path); owner && owner->kind == flows::kOwnerServed) {
    auto url = AppRedirectURL(a, path, "", r);
    if (!url) {
      t.refusal = "failed";
      return t;
    }
    t.url = *url;
    t.served = true;
    if (a.rt->core) a.rt->core->NoteOpen(path, "served", true);
    return t;
  }
  auto routed = RouteAppSite(a, path, session::ViaOpened, r);
  if (!routed) {
    t.refusal = "failed";
    return t;
  }
  if (a.rt->core) a.rt->core->NoteOpen(path, "file", true);
  t.url = routed->site->URL(routed->rel);
  return t;
}

}  // namespace fernwick::installed
