#include "core/program/sites/anchors.h"

#include "core/system/config/config.h"
#include "core/program/sites/tiers.h"
#include "core/system/platform/download_mark.h"
#include "core/system/platform/folder_identity.h"
#include "core/pages/session/paths.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;

namespace fp = base::filepath;
namespace session = server::session;

namespace {

// Whether a document in a folder may share that folder's site. Only
// installed apps' rules could allow it, and they are not part of this build:
// every document outside trusted folders gets an origin of its own.
bool LooseFolderSite(const std::string&) { return false; }

}  // namespace

bool StillSameFolder(App& a, const config::TrustedFolder& tf) {
  if (tf.Identity.empty()) return true;
  return platform::MatchDirIdentity(tf.Path, tf.Identity, a.rt->home).match;
}

std::optional<std::string> TrustedAnchor(App& a, const std::string& path) {
  std::optional<std::string> outer, deepest_own;
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    if (!session::EqualOrUnder(path, tf.Path) || !StillSameFolder(a, tf)) continue;
    auto better = [](const std::optional<std::string>& cur, const std::string& p, bool longer) {
      if (!cur) return true;
      if (p.size() != cur->size()) return longer ? p.size() > cur->size() : p.size() < cur->size();
      return p < *cur;
    };
    if (better(outer, tf.Path, false)) outer = tf.Path;
    bool own = tf.OwnAddress ||
               a.rt->cfg->ScopeOf(tf.Path, [](const std::string& p) { return platform::DirIdentity(p); }).Kind ==
                   "team";
    if (own && better(deepest_own, tf.Path, true)) deepest_own = tf.Path;
  }
  return deepest_own ? deepest_own : outer;
}

std::pair<std::string, bool> AnchorFor(App& a, const std::string& path) {
  if (auto t = TrustedAnchor(a, path)) return {*t, true};
  return {fp::Dir(path), false};
}

bool TrustedCovers(App& a, const std::string& path) {
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    if (session::EqualOrUnder(path, tf.Path)) return true;
  }
  return false;
}

bool Stranger(App& a, const std::string& path) {
  // Before the tiers exist a document's only known mark of a stranger is its
  // download mark.
  if (!a.tiers) return platform::Downloaded(path);
  return a.tiers->Stranger(path);
}

bool NeedsTrustWarning(App& a, bool trusted_site, const std::string& path) {
  if (trusted_site) return Stranger(a, path);
  if (!a.tiers) return true;
  tier::Verdict v = a.tiers->Read(path).verdict;
  return !v.Trusted() && !v.allowed;
}

bool OwnOrigin(App& a, const std::string& path) {
  if (TrustedAnchor(a, path)) return Stranger(a, path);
  return !a.rt->cfg->SiteSlug(path).empty() || !LooseFolderSite(path);
}

std::optional<std::string> SharedTrustedAddress(App& a, const std::string& path) {
  std::optional<std::string> anchor = TrustedAnchor(a, path);
  if (!anchor || session::SamePath(*anchor, a.rt->home) || OwnOrigin(a, path)) return std::nullopt;
  return anchor;
}

}  // namespace fernwick::flows
