#include "core/program/installed/install_address.h"

#include "core/pages/live_sync/livesync.h"
#include "core/pages/session/paths.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_site.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/sites.h"
#include "core/system/config/config.h"

namespace fernwick::installed {

using flows::Site;
using hoststate::App;
using hoststate::SaveConfig;

namespace session = server::session;

AdoptedAddress PrepareAppInstallAddress(App& a, const std::string& path) {
  AdoptedAddress out;
  auto taken = [&a](const std::string& s) { return flows::AppAddressTaken(a, s); };
  std::lock_guard lk(a.mu);
  a.rt->cfg->SetSlugTaken(taken);
  std::shared_ptr<Site> own;
  for (const auto& s : a.sites) {
    if (!s->Closed() && s->key == path) {
      own = s;
      break;
    }
  }
  const std::string remembered = a.rt->cfg->SiteSlug(path);
  if (!remembered.empty() && !IsDeclaredTrustedPath(a, path) && !taken(remembered)) {
    a.rt->cfg->DropSiteSlug(path);
    out.address = out.adopted = remembered;
  } else if (!own || taken(own->slug)) {
    out.address = a.rt->cfg->AllocateWordSlug(taken, nullptr);
  } else {
    out.address = out.adopted = own->slug;
  }
  if (own) {
    out.kept = own->sessions->TakeSnapshot();
    own->Close();
    flows::RemoveSiteLocked(a, own);
  }
  SaveConfig(a, "app address " + out.address);
  return out;
}

void RollbackAdoptedAppAddress(App& a, const std::string& path, const AdoptedAddress& adopted) {
  if (adopted.adopted.empty()) return;
  std::lock_guard lk(a.mu);
  a.rt->cfg->RememberSiteSlug(path, adopted.address);
  SaveConfig(a, "rollback app address " + adopted.address);
}

void FinishAppInstallAddress(App& a, const std::string& path, const AdoptedAddress& adopted,
                             const pageapps::Record& installed) {
  if (adopted.kept.registrations.empty()) return;
  const std::string doc = CanonicalPath(installed.document_path.empty() ? path : installed.document_path);
  if (auto owner = flows::ResolveDocument(a, doc); owner && owner->kind == flows::kOwnerServed) return;
  auto routed = RouteAppSite(a, doc, session::ViaOpened, installed);
  if (!routed) return;
  Site& site = *routed->site;
  for (const session::RestorableRegistration& reg : adopted.kept.registrations) {
    if (!session::SamePath(reg.path, doc)) continue;
    site.sessions->Unregister(reg.path);
    if (auto st = site.sessions->RestoreRegistration(reg.path, reg.via, reg.token); !st) {
      a.Logf("Error registering file: {}", st.error().message());
    }
  }
  if (installed.owner != pageapps::kYours) return;
  for (const std::string& root : adopted.kept.granted_roots) (void)site.sessions->GrantCanonicalRoot(root);
}

void DetachNonAppSite(App& a, const std::string& path) {
  if (path.empty()) return;
  bool dropped = false;
  {
    std::lock_guard lk(a.mu);
    std::vector<std::shared_ptr<Site>> closing;
    for (const auto& s : a.sites) {
      if (s->Closed() || s->IsAppSite()) continue;
      if (!s->IsFolderSite() && SameResolvedPath(s->key, path)) {
        closing.push_back(s);
      } else if (s->sessions->Unregister(path)) {
        dropped = true;
      }
    }
    for (const auto& s : closing) {
      s->Close();
      flows::RemoveSiteLocked(a, s);
    }
    dropped = dropped || !closing.empty();
  }
  if (dropped && a.rt->livesync) a.rt->livesync->DropSubscribers(path);
}

}  // namespace fernwick::installed
