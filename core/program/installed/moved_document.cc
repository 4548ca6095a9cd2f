#include "core/program/installed/moved_document.h"

#include <memory>

#include "core/apps/host/host.h"
#include "core/apps/store/store.h"
#include "core/pages/live_sync/livesync.h"
#include "core/pages/session/manager.h"
#include "core/pages/session/paths.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_site.h"
#include "core/program/sites/anchors.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/sites.h"
#include "core/served/host/host.h"
#include "core/system/config/config.h"
#include "lib/base/filepath.h"

namespace fernwick::installed {

using hoststate::App;

namespace {

// Moves the address the settings keep for from to to; false when there is
// none to move.
bool MoveSlugLocked(App& a, const std::string& from, const std::string& to, const std::string& slug) {
  if (slug.empty() || a.rt->cfg->SiteSlug(from) != slug) return false;
  a.rt->cfg->DropSiteSlug(from);
  a.rt->cfg->RememberSiteSlug(to, slug);
  return true;
}

}  // namespace

std::string RebindMovedSiteDocument(App& a, const std::string& old_path, const std::string& new_path) {
  std::shared_ptr<flows::Site> site;
  std::string moved_slug;
  {
    std::lock_guard lk(a.mu);
    site = flows::LookupLocked(a, old_path, nullptr);
    if (site && site->Closed()) site.reset();
    if (!site && !IsDeclaredTrustedPath(a, old_path)) {
      const std::string slug = a.rt->cfg->SiteSlug(old_path);
      if (MoveSlugLocked(a, old_path, new_path, slug)) moved_slug = slug;
    }
  }
  if (!site) {
    if (!moved_slug.empty()) hoststate::SaveConfig(a, "following moved app " + moved_slug);
    return "";
  }
  // Open copies of the old path end; they come back at the new address.
  if (a.rt->livesync) a.rt->livesync->DropSubscribers(old_path);
  // The trusted folder that anchored the old place, for an app's site.
  const std::optional<std::string> old_anchor = site->IsAppSite() ? flows::TrustedAnchor(a, old_path) : std::nullopt;
  auto file = site->sessions->MoveRegistration(old_path, new_path);
  if (!file) {
    a.Logf("HTML file apps: could not carry {} on its site to {}: {}", old_path, new_path, file.error().message());
    // A page still open at the old place saves nowhere; an app whose
    // document went into a served folder is served through that folder.
    std::shared_ptr<server::session::File> left = site->sessions->LookupByPath(old_path);
    if (left) left->MarkMoved();
    if (site->IsAppSite() && file.error().message() == server::session::kServedFolderText) {
      const std::string id = site->key.substr(4);
      if (left && a.apps) a.apps->NoteMovedOutToken(id, left->Token());
      CloseAppSite(a, id);
    }
    return "";
  }
  std::string url;
  {
    std::lock_guard lk(a.mu);
    if (site->IsAppSite()) {
      site->anchor = base::filepath::Dir(new_path);
    } else if (site->key == old_path) {
      site->key = new_path;
      if (!site->trusted) site->anchor = base::filepath::Dir(new_path);
      if (MoveSlugLocked(a, old_path, new_path, site->slug)) moved_slug = site->slug;
    }
    url = site->URL((*file)->Rel());
  }
  if (!moved_slug.empty()) hoststate::SaveConfig(a, "following moved app " + moved_slug);
  if (site->IsAppSite()) {
    // The folder the app read from before is no root of its site now; the
    // one that covers the new place is.
    if (old_anchor) site->sessions->RevokeTrustedRoot(*old_anchor);
    SyncAppSiteTrustedRoot(a, *site, site->key.substr(4));
  }
  return url;
}

void CarryPageToken(App& a, const pageapps::Record& r, const std::string& old_path, const std::string& new_path) {
  if (!a.served_host) return;
  auto from = flows::ResolveDocument(a, old_path);
  if (!from || from->kind != flows::kOwnerServed) return;
  auto to = flows::ResolveDocument(a, new_path);
  if (!to || to->kind != flows::kOwnerServed) {
    const std::string token = a.served_host->TakePageToken(from->folder_id, from->relative_path);
    if (!token.empty() && a.apps) a.apps->NoteMovedOutToken(r.id, token);
    return;
  }
  if (to->folder_id == from->folder_id) {
    a.served_host->MovePageToken(from->folder_id, from->relative_path, to->relative_path);
  } else {
    (void)a.served_host->TransferPageToken(from->folder_id, from->relative_path, to->folder_id, to->relative_path);
  }
}

void KeepApartAfter(App& a, const std::string& path, const pageapps::Record& r) {
  if (!a.apps || !a.apps->stores().apps || r.owner == pageapps::kYours || path.empty()) return;
  auto owner = flows::ResolveDocument(a, path);
  if (!owner || owner->kind != flows::kOwnerServed) return;
  a.apps->KeepApart(owner->folder_id, owner->relative_path);
}

std::vector<std::string> KeptApartApps(App& a, const std::string& folder_id) {
  if (!a.apps || !a.apps->stores().apps) return {};
  std::vector<std::string> kept = a.apps->KeptApart(folder_id);
  for (const pageapps::Record& r : a.apps->stores().apps->List()) {
    if (r.owner == pageapps::kYours || r.document_path.empty()) continue;
    auto owner = flows::ResolveDocument(a, r.document_path);
    if (owner && owner->kind == flows::kOwnerServed && owner->folder_id == folder_id)
      kept.push_back(owner->relative_path);
  }
  return kept;
}

}  // namespace fernwick::installed
