#include "core/program/installed/intercept.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/pages/session/manager.h"
#include "core/pages/site/guards.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/request_tests.h"
#include "core/program/sites/anchors.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/sites.h"
#include "core/served/mounts/owner.h"
#include "core/system/config/config.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::installed {

using flows::Site;
using hoststate::App;

namespace fp = base::filepath;

namespace {

constexpr std::string_view kScriptPrefix = "/_/api/";

std::string WithQuery(std::string url, const std::string& raw_query) {
  if (!raw_query.empty()) url += "?" + raw_query;
  return url;
}

bool Redirect(App& a, http::ResponseWriter& w, const std::string& doc, const std::string& raw_query,
              const pageapps::Record& rec) {
  auto url = AppRedirectURL(a, doc, raw_query, rec);
  if (!url) return false;
  WriteAppRedirect(w, *url);
  return true;
}

bool Refuse(http::ResponseWriter& w) {
  WriteForbidden(w);
  return true;
}

bool OnAppSite(App& a, http::ResponseWriter& w, http::Request& r, Site& site) {
  const std::string id = site.key.substr(4);
  const std::optional<pageapps::Record> rec = AppRecordByID(a, id);
  std::string doc;
  if (rec) {
    doc = CanonicalPath(rec->document_path);
  } else if (auto regs = site.sessions->Registrations(); !regs.empty()) {
    doc = regs.front().path;
  }
  const std::string& path = r.path();
  const std::string& raw_query = r.url.raw_query;
  auto doc_exists = [&doc] { return !doc.empty() && base::Exists(doc); };
  std::optional<std::string> rel = ExtractSiteHTMLRel(path);
  std::optional<std::string> file;
  if (rel) {
    if (auto valid = server::ValidatePath(*rel, a.rt->home)) file = *valid;
  }

  if (path == "/") {
    if (rec && EligibleAppSelfRedirect(r) && doc_exists() && Redirect(a, w, doc, raw_query, *rec)) return true;
    return Refuse(w);
  }
  if (base::HasPrefix(path, kScriptPrefix)) {
    auto named = server::ValidatePath(path.substr(kScriptPrefix.size()), a.rt->home);
    if (named && SameResolvedPath(*named, doc)) return false;
    return Refuse(w);
  }
  if (r.query().Has("data")) {
    if (file && SameResolvedPath(*file, doc)) return false;
    return Refuse(w);
  }
  if (rel) {
    if (file && SameResolvedPath(*file, doc)) {
      if (rec && *file != doc && CanonicalPath(*file) != doc && SitePageLoad(r) &&
          Redirect(a, w, doc, raw_query, *rec)) {
        return true;
      }
      return false;
    }
    const bool exists = file && base::Exists(*file);
    if (exists && SitePageLoad(r)) {
      if (auto to = NeighbourRedirectTarget(a, site, CanonicalPath(*file), *rel, raw_query)) {
        WriteAppRedirect(w, *to);
        return true;
      }
    }
    if (rec && EligibleAppSelfRedirect(r) && !exists && doc_exists() && Redirect(a, w, doc, raw_query, *rec)) {
      return true;
    }
    return Refuse(w);
  }
  if (base::HasPrefix(path, "/_/") || !HasActiveSiteMarkupExt(path)) return false;
  return Refuse(w);
}

bool OnOtherSite(App& a, http::ResponseWriter& w, http::Request& r, Site& site) {
  // The path is looked at first: most requests are of assets, not pages.
  std::optional<std::string> rel = ExtractSiteHTMLRel(r.path());
  if (!rel || !SitePageLoad(r)) return false;
  auto valid = server::ValidatePath(*rel, a.rt->home);
  if (!valid) return false;
  const std::string file = CanonicalPath(*valid);
  if (auto rec = InstalledAppAtPath(a, file)) {
    const std::string doc = CanonicalPath(rec->document_path);
    {
      std::lock_guard lk(a.mu);
      site.sessions->Unregister(doc);
      if (*valid != doc) site.sessions->Unregister(*valid);
    }
    if (Redirect(a, w, doc, r.url.raw_query, *rec)) return true;
  }
  // A document's own site sends its neighbours to the addresses that serve
  // them. One readable only through this site's read roots stays: a slug
  // taken for it would serve nothing (no site stands behind it), so it is
  // served here with the offer to trust its folder.
  if (!site.IsFolderSite() && !SameResolvedPath(file, site.key)) {
    bool covered = false;
    if (auto to = NeighbourServedAt(a, file, r.url.raw_query, &covered)) {
      WriteAppRedirect(w, *to);
      return true;
    }
  }
  return false;
}

}  // namespace

bool InterceptSiteRequest(App& a, http::ResponseWriter& w, http::Request& r, Site& site) {
  if (site.IsAppSite()) return OnAppSite(a, w, r, site);
  return OnOtherSite(a, w, r, site);
}

std::optional<std::string> NeighbourServedAt(App& a, const std::string& file, const std::string& raw_query,
                                             bool* covered) {
  *covered = true;
  if (auto rec = InstalledAppAtPath(a, file)) return AppRedirectURL(a, CanonicalPath(rec->document_path), raw_query, *rec);
  if (auto owner = flows::ResolveDocument(a, file); owner && owner->kind == flows::kOwnerServed) {
    return WithQuery(servedmount::OwnerURL(owner->public_origin, owner->relative_path), raw_query);
  }
  if (flows::TrustedAnchor(a, file) && !flows::Stranger(a, file)) {
    auto address = flows::ServeTrusted(a, file);
    if (!address) return std::nullopt;
    return WithQuery(*address, raw_query);
  }
  *covered = false;
  return std::nullopt;
}

std::optional<std::string> NeighbourRedirectTarget(App& a, Site& site, const std::string& file,
                                                   const std::string& rel, const std::string& raw_query) {
  bool covered = false;
  if (auto to = NeighbourServedAt(a, file, raw_query, &covered); covered) return to;
  const int port = a.rt->port.load();
  if (!site.sessions->AssetRoot(file).found || !base::Exists(file)) return std::nullopt;
  std::string slug;
  const std::string folder = fp::Dir(file);
  const bool own = flows::OwnOrigin(a, file) || folder == a.rt->home;
  {
    std::lock_guard lk(a.mu);
    slug = own ? flows::WordSlugForLocked(a, file) : flows::SlugForLocked(a, folder);
    hoststate::SaveConfig(a, "neighbour redirect " + slug);
  }
  if (slug.empty()) return std::nullopt;
  return WithQuery(fmt::format("http://{}.localhost:{}/{}", slug, port, rel), raw_query);
}

std::optional<std::string> ServedInstalledAppRedirect(App& a, const http::Request& r, const std::string& folder) {
  if (!SitePageLoad(r) || base::HasPrefix(r.path(), "/_/")) return std::nullopt;
  std::string rel = r.path();
  std::replace(rel.begin(), rel.end(), '\\', '/');
  rel = fp::Clean("/" + rel);
  rel = rel.substr(1);
  if (rel.empty() || rel == "." || base::HasPrefix(rel, "..")) return std::nullopt;
  const std::string file = fp::Join(folder, rel);
  auto rec = InstalledAppAtPath(a, file);
  if (!rec) return std::nullopt;
  return AppRedirectURL(a, file, r.url.raw_query, *rec);
}

}  // namespace fernwick::installed
