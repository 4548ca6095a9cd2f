// Trusting a folder, binding its live site, the address of a document and
// the tray rows of trusted folders.
#include "core/program/trusted/trusted_folders.h"

#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/sites.h"
#include "core/system/platform/folder_identity.h"
#include "core/pages/session/manager.h"
#include "core/pages/session/paths.h"
#include "core/served/mounts/mounts.h"
#include "core/served/mounts/owner.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::flows {

using hoststate::App;

namespace fp = base::filepath;
namespace session = server::session;

namespace {

// A trusted folder is served under its own name too (nothing before the
// served folders exist, or when one with exactly this path is serving).
void ServeTrustedFolder(App& a, const std::string& path) {
  if (a.mounts) a.mounts->ServeTrustedFolder(path);
}

// Installed apps are not part of this build: no app site reads a folder.
void AdoptAppSitesLocked(App&, const std::string&) {}

// Installed apps are not part of this build: no document is an app's.
std::optional<std::string> AppURLWithoutOpen(App&, const std::string&) { return std::nullopt; }

}  // namespace

std::string ServedURL(const Owner& owner) { return servedmount::OwnerURL(owner.public_origin, owner.relative_path); }

trust::Policy TrustPolicy(App& a) { return trust::Policy{a.rt->home, a.rt->guard}; }

std::shared_ptr<Site> OwnSiteLocked(App& a, const std::string& folder) {
  for (const auto& s : a.sites) {
    if (s->anchor == folder && s->key == folder && !s->Closed()) return s;
  }
  return nullptr;
}

base::Status TrustFolder(App& a, const std::string& path) {
  std::string canonical = TRY(TrustFolderOnly(a, path));
  ServeTrustedFolder(a, canonical);
  return {};
}

base::Result<std::string> TrustFolderOnly(App& a, const std::string& path) {
  auto canonical = TrustPolicy(a).Canonical(path);
  if (!canonical) return base::Fail(std::move(canonical).error());
  const std::string c = *canonical;
  const std::string identity = platform::DirIdentity(c);
  config::Config& cfg = *a.rt->cfg;
  {
    std::lock_guard lk(a.mu);
    const bool added = cfg.AddTrustedFolder(c, identity);
    std::optional<std::string> former;
    if (!added) former = cfg.SetTrustedIdentity(c, identity);
    std::vector<std::string> own;
    if (added) own = TakeOwnAddressLocked(a, c);
    if (auto st = cfg.Save(); !st) {
      if (added) {
        cfg.RemoveTrustedFolder(c);
      } else if (former) {
        cfg.SetTrustedIdentity(c, *former);
      }
      for (const std::string& p : own) cfg.SetTrustedOwnAddress(p, false);
      return base::FailWrap("could not save config", std::move(st).error());
    }
    AdoptLocked(a, c);
  }
  a.Logf("Trusted folder added: {}", c);
  if (auto anchor = TrustedAnchor(a, c); anchor && *anchor != c) {
    a.Logf("Trusted folder {} is covered by {}; remembered bookmarks use that origin after current folder approval", c,
           *anchor);
  }
  BindLive(a, c, false);
  if (a.rt->core) a.rt->core->Changed();
  return c;
}

std::vector<std::string> TakeOwnAddressLocked(App& a, const std::string& folder) {
  config::Config& cfg = *a.rt->cfg;
  std::vector<std::string> set;
  for (const config::TrustedFolder& tf : cfg.TrustedFolderList()) {
    if (tf.Path == folder || tf.OwnAddress) continue;
    if (!session::EqualOrUnder(tf.Path, folder)) continue;
    if (cfg.SiteSlug(tf.Path).empty()) continue;
    if (cfg.SetTrustedOwnAddress(tf.Path, true)) set.push_back(tf.Path);
  }
  return set;
}

bool ShouldBindLiveLocked(App& a, const std::string& path) {
  if (a.stopping) return false;
  if (OwnSiteLocked(a, path)) return false;
  auto anchor = TrustedAnchor(a, path);
  return anchor && *anchor == path;
}

bool ShouldBindLive(App& a, const std::string& path) {
  std::lock_guard lk(a.mu);
  return ShouldBindLiveLocked(a, path);
}

void BindLive(App& a, const std::string& path, bool quiet) {
  if (!ShouldBindLive(a, path)) return;
  auto site = BuildSite(a, path, path, true);
  std::unique_lock lk(a.mu);
  if (!ShouldBindLiveLocked(a, path)) {
    lk.unlock();
    site->Close();
    return;
  }
  PublishLocked(a, site);
  if (!quiet) {
    if (auto st = a.rt->cfg->Save(); !st) {
      a.Logf("Could not save config after {}: {}", "trusting " + site->slug, st.error().message());
    }
  }
  lk.unlock();
  if (!quiet && a.rt->core) a.rt->core->Changed();
  a.Logf("Trusted folder {} at http://{}", path, site->host);
}

void AdoptLocked(App& a, const std::string& folder) {
  AdoptAppSitesLocked(a, folder);
  auto site = OwnSiteLocked(a, folder);
  if (!site) return;
  site->trusted = true;
  if (auto st = site->sessions->InstallTrustedRoot(folder); !st) {
    a.Logf("Could not install trusted root {}: {}", folder, st.error().message());
  }
}

std::optional<std::string> ServeURL(App& a, const std::string& document) {
  if (auto app = AppURLWithoutOpen(a, document)) return app;
  if (auto owner = ResolveDocument(a, document); owner && owner->kind == kOwnerServed) return ServedURL(*owner);
  auto routed = Route(a, document, session::ViaTrusted);
  if (!routed) return std::nullopt;
  return routed->site->URL(routed->rel);
}

std::vector<FolderRow> TrustedFolderRows(App& a) {
  std::vector<FolderRow> rows;
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    FolderRow row{tf.Path, tf.Path, false};
    bool present = base::IsDir(tf.Path) &&
                   (tf.Identity.empty() || platform::MatchDirIdentity(tf.Path, tf.Identity, a.rt->home).match);
    if (!present) {
      row.label += " (missing or replaced)";
    } else if (auto anchor = TrustedAnchor(a, tf.Path); anchor && *anchor != tf.Path) {
      row.label += " (covered by " + fp::Base(*anchor) + ")";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<shellapi::Warning> FolderWarnings(App& a, const std::string& folder) {
  std::vector<shellapi::Warning> out;
  if (folder == a.rt->home || TrustPolicy(a).IsPersonal(folder)) {
    out.push_back({"personal-folder",
                   "This is one of your main folders. Fernwick will be able to save every HTML file in it.",
                   {}});
  }
  std::vector<std::string> below;
  for (const config::TrustedFolder& t : a.rt->cfg->TrustedFolderList()) {
    if (t.Path != folder && session::EqualOrUnder(t.Path, folder)) below.push_back(fp::Base(t.Path));
  }
  if (!below.empty()) {
    out.push_back({"contains-trusted",
                   "Fernwick already trusts these folders inside it, so they will become part of this folder: " +
                       base::Join(below, ", ") + ".",
                   below});
  }
  return out;
}

}  // namespace fernwick::flows
