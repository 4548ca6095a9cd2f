// Changes of the trusted list that move documents between sites: trusting a
// folder from the shell's action, trusting a folder inside a trusted one at
// its own address, merging it back, and untrusting a folder.
#include <algorithm>
#include <unordered_set>

#include "core/program/trusted/trust_refusal.h"
#include "core/shell/planner/refusals.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/trust/questions/registry.h"
#include "core/program/trusted/kept_tokens.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/sites.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/program/sites/unsaved.h"
#include "core/pages/live_sync/livesync.h"
#include "core/system/platform/folder_identity.h"
#include "core/pages/session/manager.h"
#include "core/pages/session/paths.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::SaveConfig;

namespace session = server::session;
namespace fp = base::filepath;

namespace {

// The page helper bus is not part of this build: a document has no helper
// state to forget.
void ForgetHelpers(App&, const std::shared_ptr<Site>&, const std::string&) {}

void DropSubscribers(App& a, const std::string& path) {
  if (a.rt->livesync) a.rt->livesync->DropSubscribers(path);
}

void Changed(App& a) {
  if (a.rt->core) a.rt->core->Changed();
}

std::optional<config::TrustedFolder> RecordFor(App& a, const std::string& path) {
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    if (tf.Path == path) return tf;
  }
  return std::nullopt;
}

// The listed folder with id, if any.
std::optional<appcore::FolderFact> FolderByID(App& a, const std::string& id) {
  for (const appcore::FolderFact& f : TrustedFolderFacts(a)) {
    if (f.id == id) return f;
  }
  return std::nullopt;
}

// Closes the pending read questions about folder, or a folder under it,
// that no remaining trusted folder covers.
void CloseFolderRequests(App& a, const std::string& folder) {
  if (!a.questions) return;
  for (const confirm::Pending& p : a.questions->Pending()) {
    if (p.ask.kind != "folderRead" && p.ask.kind != "folderReadAgain") continue;
    if (!session::EqualOrUnder(p.ask.path, folder) || TrustedCovers(a, p.ask.path)) continue;
    a.questions->Close(p.id);
  }
}

}  // namespace

std::vector<appcore::FolderFact> TrustedFolderFacts(App& a) {
  const std::vector<config::TrustedFolder> list = a.rt->cfg->TrustedFolderList();
  std::vector<appcore::FolderFact> out;
  for (const config::TrustedFolder& tf : list) {
    appcore::FolderFact f{.id = tf.ID, .name = fp::Base(tf.Path), .path = tf.Path};
    f.origin.kind = "local";
    f.own_address = tf.OwnAddress;
    f.trusted = true;
    f.on_this_computer = true;
    f.missing = !base::IsDir(tf.Path);
    // Only a folder with its own address names the folder around it.
    size_t parent_len = 0;
    for (const config::TrustedFolder& o : list) {
      if (!tf.OwnAddress || o.Path == tf.Path || !session::EqualOrUnder(tf.Path, o.Path)) continue;
      if (o.Path.size() > parent_len) f.parent_id = o.ID, parent_len = o.Path.size();
    }
    if (!f.id.empty()) out.push_back(std::move(f));
  }
  return out;
}

std::optional<std::string> TrustedAround(App& a, const std::string& folder) {
  if (RecordFor(a, folder)) return std::nullopt;
  auto owner = ResolveDocument(a, folder);
  if (!owner || owner->kind != kOwnerTrusted) return std::nullopt;
  return owner->folder_path;
}

std::optional<shellapi::Refusal> TrustFromAction(App& a, const appcore::Effect& e) {
  auto canonical = TrustPolicy(a).Canonical(e.path);
  if (!canonical) {
    a.Logf("Could not trust folder {}: {}", e.path, canonical.error().message());
    return TrustRefusal(a, "cannot-trust");
  }
  if (auto outer = TrustedAround(a, *canonical)) {
    if (std::ranges::find(e.acknowledged, "inside-trusted") != e.acknowledged.end()) {
      return TrustInsideTrusted(a, *canonical, *outer);
    }
    return TrustRefusal(a, "needs-confirmation");
  }
  if (auto st = TrustFolder(a, *canonical); !st) {
    a.Logf("Could not trust folder {}: {}", *canonical, st.error().message());
    return TrustRefusal(a, "failed");
  }
  return std::nullopt;
}

std::optional<shellapi::Refusal> FlushOpenPages(App& a, const std::string& subject) {
  auto [lines, answered] = UnsavedDocuments(a);
  if (answered && lines.empty()) return std::nullopt;
  shellapi::Refusal r = TrustRefusal(a, "unsaved-edits", subject);
  r.documents = std::move(lines);
  return r;
}

std::optional<shellapi::Refusal> TrustInsideTrusted(App& a, const std::string& folder, const std::string& outer) {
  if (auto r = FlushOpenPages(a, "")) return r;
  const std::string identity = platform::DirIdentity(folder);
  config::Config& cfg = *a.rt->cfg;
  std::vector<Registration> moved;
  std::shared_ptr<Site> outer_site;
  {
    std::unique_lock lk(a.mu);
    if (TrustedAround(a, folder) != outer) return TrustRefusal(a, "not-allowed-now");
    cfg.AddTrustedFolder(folder, identity);
    cfg.SetTrustedOwnAddress(folder, true);
    const bool had_label = !cfg.SiteSlug(folder).empty();
    if (!had_label) cfg.AllocateSiteSlug(folder);
    if (auto st = cfg.Save(); !st) {
      cfg.RemoveTrustedFolder(folder);
      if (!had_label) cfg.DropSiteSlug(folder);
      lk.unlock();
      a.Logf("Could not trust folder {}: {}", folder, st.error().message());
      return TrustRefusal(a, "failed");
    }
    AdoptLocked(a, folder);
    outer_site = OwnSiteLocked(a, outer);
    if (outer_site) {
      for (const session::RegistrationInfo& reg : outer_site->sessions->Registrations()) {
        if (!session::EqualOrUnder(reg.path, folder)) continue;
        if (outer_site->sessions->Unregister(reg.path)) moved.push_back({reg.path, reg.via});
      }
    }
  }
  for (const Registration& reg : moved) {
    ForgetHelpers(a, outer_site, reg.path);
    DropSubscribers(a, reg.path);
  }
  BindLive(a, folder, true);
  RouteAgain(a, moved, "trusting " + folder);
  a.Logf("Trusted folder {} inside {} at its own address ({} documents routed again)", folder, outer, moved.size());
  Changed(a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> MergeFolder(App& a, const appcore::Effect& e) {
  const std::string& id = e.folder_id;
  auto folder = FolderByID(a, id);
  auto parent = FolderByID(a, e.parent_id);
  if (!folder || !parent) return TrustRefusal(a, "no-such-folder", id);
  const std::string f = folder->path, p = parent->path;
  auto frec = RecordFor(a, f);
  if (!frec) return TrustRefusal(a, "no-such-folder", id);
  auto prec = RecordFor(a, p);
  if (!prec || !frec->OwnAddress || f == p || !session::EqualOrUnder(f, p)) return TrustRefusal(a, "not-allowed-now", id);
  for (const config::TrustedFolder* rec : {&*frec, &*prec}) {
    bool present = base::IsDir(rec->Path) &&
                   (rec->Identity.empty() || platform::MatchDirIdentity(rec->Path, rec->Identity, a.rt->home).match);
    if (!present) {
      shellapi::Refusal r = TrustRefusal(a, "identity-changed", id);
      r.text = "A different folder now sits where this one was.";
      return r;
    }
  }
  if (auto r = FlushOpenPages(a, id)) return r;

  config::Config& cfg = *a.rt->cfg;
  std::vector<Registration> taken;
  std::vector<std::string> closed;
  {
    std::unique_lock lk(a.mu);
    const std::optional<bool> former = cfg.SetTrustedOwnAddress(f, false);
    const int64_t port = cfg.ForgetSitePort(f);
    if (auto st = cfg.Save(); !st) {
      if (former) cfg.SetTrustedOwnAddress(f, *former);
      if (port) cfg.RememberSitePort(f, port);
      lk.unlock();
      a.Logf("Could not merge folder {}: {}", f, st.error().message());
      return TrustRefusal(a, "failed", id);
    }
    std::vector<std::shared_ptr<Site>> sites;
    if (auto own = OwnSiteLocked(a, f)) {
      for (const session::RegistrationInfo& reg : own->sessions->Registrations()) taken.push_back({reg.path, reg.via});
      sites.push_back(own);
    }
    closed = CloseSitesLocked(a, sites, f, true);
  }
  for (const std::string& path : closed) DropSubscribers(a, path);
  RouteAgain(a, taken, "merging " + f);
  a.Logf("Merged trusted folder {} into {} ({} documents routed again)", f, p, taken.size());
  Changed(a);
  return std::nullopt;
}

base::Status UntrustFolder(App& a, const std::string& path) {
  config::Config& cfg = *a.rt->cfg;
  std::vector<Registration> rehome;
  std::vector<std::string> closed;
  {
    std::unique_lock lk(a.mu);
    size_t index = 0;
    auto removed = cfg.RemoveTrustedFolder(path, &index);
    if (!removed) return {};
    const int64_t port = cfg.ForgetSitePort(path);
    const std::string label = cfg.ForgetSiteSlug(path);
    if (auto st = cfg.Save(); !st) {
      // Put back as it was: its id binds its served folder and team entry,
      // its flag its own address, its place the order of the list.
      cfg.PutBackTrustedFolder(*removed, index);
      if (port) cfg.RememberSitePort(path, port);
      if (!label.empty()) cfg.RestoreSiteSlug(path, label);
      return base::FailWrap("could not save config", std::move(st).error());
    }
    std::vector<std::shared_ptr<Site>> sites;
    if (auto own = OwnSiteLocked(a, path)) {
      for (const session::RegistrationInfo& reg : own->sessions->Registrations()) {
        if (session::Has(reg.via, session::ViaOpened)) rehome.push_back({reg.path, reg.via});
      }
      sites.push_back(own);
    }
    closed = CloseSitesLocked(a, sites, path, true);
  }
  for (const std::string& p : closed) {
    DropSubscribers(a, p);
    a.unsaved.Forget(p);
  }
  for (const config::TrustedFolder& tf : cfg.TrustedFolderList()) {
    if (session::EqualOrUnder(tf.Path, path)) BindLive(a, tf.Path, false);
  }
  CloseFolderRequests(a, path);
  RouteAgain(a, rehome, "untrusting " + path);
  if (a.hold_revoked_port) a.hold_revoked_port(path);
  a.Logf("Trusted folder removed: {} ({} registrations dropped, {} re-homed)", path, closed.size(), rehome.size());
  Changed(a);
  return {};
}

std::vector<std::string> CloseSitesLocked(App& a, const std::vector<std::shared_ptr<Site>>& sites,
                                          const std::string& folder, bool revoke_reads) {
  std::vector<std::string> paths;
  for (const auto& s : sites) {
    auto regs = s->sessions->Registrations();
    std::ranges::sort(regs, {}, &session::RegistrationInfo::path);
    for (const session::RegistrationInfo& reg : regs) paths.push_back(reg.path);
    s->Close();
    RemoveSiteLocked(a, s);
  }
  for (const auto& s : a.sites) {
    s->sessions->RevokeTrustedRoot(folder);
    if (revoke_reads) s->sessions->RevokeReadRoot(folder);
  }
  if (revoke_reads) {
    if (KeptTokens* kept = a.kept_tokens.load()) kept->ForgetKeptGrants(folder);
  }
  return paths;
}

std::vector<std::vector<std::string>> CloseSitesForFoldersLocked(
    App& a, const std::vector<std::pair<std::string, std::vector<std::shared_ptr<Site>>>>& groups) {
  std::vector<std::vector<std::string>> paths(groups.size());
  std::unordered_set<const Site*> closing;
  for (size_t i = 0; i < groups.size(); i++) {
    for (const auto& s : groups[i].second) {
      auto regs = s->sessions->Registrations();
      std::ranges::sort(regs, {}, &session::RegistrationInfo::path);
      for (const session::RegistrationInfo& reg : regs) paths[i].push_back(reg.path);
      s->Close();
      closing.insert(s.get());
      std::unique_lock hl(a.host_mu);
      if (auto it = a.by_slug.find(s->slug); it != a.by_slug.end() && it->second == s) a.by_slug.erase(it);
    }
  }
  std::erase_if(a.sites, [&](const std::shared_ptr<Site>& s) { return closing.contains(s.get()); });
  for (const auto& s : a.sites) {
    for (const auto& [folder, sites] : groups) s->sessions->RevokeTrustedRoot(folder);
  }
  return paths;
}

void RouteAgain(App& a, const std::vector<Registration>& regs, const std::string& reason) {
  for (const Registration& reg : regs) {
    if (auto owner = ResolveDocument(a, reg.path); owner && owner->kind == kOwnerServed) {
      a.Logf("Leaving {} at its served address {}", reg.path, ServedURL(*owner));
      continue;
    }
    if (!Route(a, reg.path, reg.via)) a.Logf("Could not route {} again after {}", reg.path, reason);
  }
}

}  // namespace fernwick::flows
