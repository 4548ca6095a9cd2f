#include "core/program/front/app_slug.h"

#include <utility>

#include "core/apps/host/host.h"
#include "core/apps/lens/lens.h"
#include "core/apps/store/paths.h"
#include "core/apps/window_upload/route.h"
#include "core/pages/session/manager.h"
#include "core/pages/site/guards.h"
#include "core/program/front/recovery.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_policy.h"
#include "core/program/installed/app_site.h"
#include "core/program/installed/request_tests.h"
#include "core/program/offline_copies/core_offline.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/sites.h"
#include "core/served/host/host.h"
#include "core/served/mounts/mounts.h"
#include "core/system/config/config.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::host {

using hoststate::App;
using installed::Record;

namespace fp = base::filepath;

namespace {

constexpr std::string_view kSavePrefix = "/_/save/";

bool IsAppSaveOf(const http::Request& r, const std::string& host) {
  return r.method == "POST" && installed::SameOriginAppPost(r, host);
}

// The app's own site as the host table holds it.
std::shared_ptr<flows::Site> TableSite(App& a, const std::string& label, const std::string& id) {
  auto site = flows::SiteBySlug(a, label);
  if (site && site->key == installed::AppSiteKey(id) && !site->Closed()) return site;
  return nullptr;
}

void ServeOnSite(App& a, http::ResponseWriter& w, http::Request& r, const std::string& label, const Record& rec,
                 const std::string& doc, const SiteDispatch& dispatch) {
  const std::string host = installed::AppHost(a, rec.address);
  if (IsAppSaveOf(r, host)) {
    const std::string& p = r.path();
    if (p == "/_/save" || p == "/save" ||
        (base::HasPrefix(p, kSavePrefix) && a.apps->IsMovedOutToken(rec.id, p.substr(kSavePrefix.size())))) {
      installed::WriteMovedOrDeletedConflict(w);
      return;
    }
  }
  const bool present = base::Exists(doc) && !pageapps::InTrash(doc);
  std::shared_ptr<flows::Site> site = TableSite(a, label, rec.id);
  if (!site && present) {
    if (auto routed = installed::RouteAppSite(a, doc, server::session::ViaOpened, rec)) site = routed->site;
  }
  if (!site) {
    ServeRetired(a, w, r, label);
    return;
  }
  if (present && installed::SitePageLoad(r) && (site->sessions->Via(doc) & server::session::ViaOpened) == 0) {
    if (auto rel = installed::ExtractSiteHTMLRel(r.path())) {
      auto file = server::ValidatePath(*rel, a.rt->home);
      if (file && installed::SameResolvedPath(*file, doc)) {
        std::lock_guard lk(a.mu);
        (void)flows::RegisterLocked(a, *site, doc, server::session::ViaOpened);
      }
    }
  }
  dispatch(w, r, site, label);
}

void ServeThroughFolder(App& a, http::ResponseWriter& w, http::Request& r, const std::string& label,
                        const Record& rec, const flows::Owner& owner) {
  const std::string host = installed::AppHost(a, rec.address);
  if (IsAppSaveOf(r, host) && base::HasPrefix(r.path(), kSavePrefix)) {
    const std::string token = r.path().substr(kSavePrefix.size());
    bool moved = a.apps->IsMovedOutToken(rec.id, token);
    if (!moved) {
      if (auto old = flows::SiteBySlug(a, label)) moved = !token.empty() && old->sessions->Lookup(token) != nullptr;
    }
    if (moved) {
      installed::WriteMovedOrDeletedConflict(w);
      return;
    }
  }
  std::optional<config::ServedFolder> folder = a.rt->cfg->ServedFolderByID(owner.folder_id);
  std::optional<servedmount::Route> route;
  if (folder && a.mounts) route = a.mounts->Find(folder->Name);
  std::shared_ptr<servedfront::RootServer> front =
      route && a.served_host ? a.served_host->Front(owner.folder_id) : nullptr;
  if (!folder || !route || !front) {
    ServeRetired(a, w, r, label);
    return;
  }
  if (base::HasPrefix(r.path(), "/_/offline/") && mirror::ServeOffline(a, w, r, label + ".localhost")) return;
  applens::AppLensOptions o;
  std::string folder_address = a.mounts->Address(*folder);
  if (base::HasPrefix(folder_address, "http://")) folder_address = folder_address.substr(7);
  o.FolderHost = folder_address;
  o.AliasHost = host;
  o.AppRel = "/" + owner.relative_path;
  o.SiblingAssets = rec.owner == pageapps::kYours;
  const std::string folder_path = owner.folder_path, raw_query = r.url.raw_query;
  o.RedirectFor = [&a, folder_path, raw_query](const std::string& rel) -> std::string {
    const std::string file = fp::Join(folder_path, rel);
    auto other = installed::InstalledAppAtPath(a, file);
    if (!other) return "";
    return installed::AppRedirectURL(a, file, raw_query, *other).value_or("");
  };
  servedmount::Route lensed{applens::AppLens(front, std::move(o)), route->ctx};
  std::string was = std::exchange(r.host, host);
  servedmount::ServeMounted(lensed, w, r);
  r.host = std::move(was);
}

}  // namespace

bool ServeAppSlug(App& a, http::ResponseWriter& w, http::Request& r, const std::string& label,
                  const SiteDispatch& dispatch) {
  std::optional<Record> rec = installed::AppRecordByAddress(a, label);
  if (!rec) return false;
  if (installed::ServeBlockedReport(a, w, r, *rec) || installed::ServeAppPlaceholder(a, w, r, *rec)) return true;
  if (a.bridge && windowupload::ServeUpload(*a.bridge, rec->id, w, r)) return true;
  std::optional<installed::PolicyWriter> limited;
  http::ResponseWriter* out = &w;
  if (std::string policy = installed::AppResponsePolicy(a, r, *rec); !policy.empty()) {
    limited.emplace(w, std::move(policy));
    out = &*limited;
  }
  const std::string doc = installed::CanonicalPath(rec->document_path);
  auto owner = flows::ResolveDocument(a, doc);
  if (owner && owner->kind == flows::kOwnerServed) {
    ServeThroughFolder(a, *out, r, label, *rec, *owner);
  } else {
    ServeOnSite(a, *out, r, label, *rec, doc, dispatch);
  }
  return true;
}

}  // namespace fernwick::host
