#include "core/program/trusted/relink.h"
#include "core/program/sync/state.h"

#include <algorithm>

#include "core/program/trusted/trust_refusal.h"
#include "core/shell/planner/refusals.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;

namespace fp = base::filepath;

namespace {

std::optional<config::TrustedFolder> RecordByID(App& a, const std::string& id) {
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    if (tf.ID == id) return tf;
  }
  return std::nullopt;
}

// This build serves no folders: there is no live mount to move.
void MoveRelinkedMount(App&, const config::ServedFolder&) {}

// This build serves no folders, so every served record may be served
// wherever its trusted folder may be.
std::optional<shellapi::Refusal> ServeFactsFor(App&, const config::ServedFolder&, const std::string&) {
  return std::nullopt;
}

}  // namespace

std::pair<std::string, std::optional<shellapi::Refusal>> RelinkCanonical(App& a, const std::string& path,
                                                                         const std::string& id) {
  auto canonical = TrustPolicy(a).Canonical(path);
  if (!canonical) return {"", TrustRefusal(a, "cannot-trust")};
  if (!base::IsDir(*canonical)) return {"", TrustRefusal(a, "not-a-folder")};
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    if (tf.ID != id && tf.Path == *canonical) {
      shellapi::Refusal r = TrustRefusal(a, "not-allowed-now", id);
      r.other_path = *canonical;
      return {"", r};
    }
  }
  return {*canonical, std::nullopt};
}

std::string RelinkPin(App& a, const std::string& id, const std::string& identity) {
  if (auto served = a.rt->cfg->ServedFolderByID(id); served && !served->Identity.empty()) return served->Identity;
  return identity;
}

std::vector<shellapi::Warning> RelinkWarnings(App& a, const std::string& folder, const std::string& identity) {
  std::vector<shellapi::Warning> out;
  if (identity.empty() || !platform::MatchDirIdentity(folder, identity, a.rt->home).match) {
    out.push_back({"different-folder",
                   "This is a different folder from the one that moved. Fernwick would trust this folder in place of "
                   "the old one.",
                   {}});
  }
  for (shellapi::Warning& w : FolderWarnings(a, folder)) out.push_back(std::move(w));
  return out;
}

bool SyncDownloadRunning(App& a, const std::string& id) {
  hostsync::State& s = hostsync::Of(a);
  std::lock_guard lk(s.mu);
  auto rec = hostsync::RecordLocked(a);
  if (!rec) return false;
  for (const config::SyncSession& x : (*rec)->SyncSessions) {
    if (x.RootID == id && s.binding.contains(x.ID)) return true;
  }
  return false;
}

std::optional<config::TeamFolder> TeamFolderFor(App& a, const std::string& path) {
  config::Scope scope = a.rt->cfg->ScopeOf(path, platform::DirIdentity);
  if (scope.Kind != "team") return std::nullopt;
  for (const config::TeamFolder& t : a.rt->cfg->TeamFolderList()) {
    if (t.Kind == "team" && "team:" + t.Key == scope.Key) return t;
  }
  return std::nullopt;
}

std::optional<shellapi::Refusal> CarryTeamFolder(App& a, const std::string& old_path, const std::string& folder,
                                                 const std::string& id, const std::string& identity) {
  auto old = TeamFolderFor(a, old_path);
  if (!old) return std::nullopt;
  if (!identity.empty()) {
    for (const config::TeamFolder& t : a.rt->cfg->TeamFolderList()) {
      if (t.Kind == "team" && t.Identity == identity) return std::nullopt;
    }
  }
  config::TeamFolder entry;
  entry.FolderID = id;
  entry.Path = folder;
  entry.Identity = identity;
  entry.Kind = "team";
  entry.Key = old->Key;
  if (auto st = a.rt->cfg->MarkTeamFolder(entry); !st) {
    a.Logf("Could not keep folder {} in the team record: {}", folder, st.error().message());
    return TrustRefusal(a, "failed", id);
  }
  a.Logf("Team folder relinked: id={} from={} to={}", id, old->Path, folder);
  return std::nullopt;
}

std::pair<shellapi::Preview, std::optional<shellapi::Refusal>> FolderRelinkPreview(App& a, const std::string& id,
                                                                                   const std::string& path) {
  auto rec = RecordByID(a, id);
  if (!rec) return {{}, TrustRefusal(a, "no-such-folder", id)};
  auto [canonical, refused] = RelinkCanonical(a, path, id);
  if (refused) return {{}, refused};
  if (auto served = a.rt->cfg->ServedFolderByID(id)) {
    if (auto r = ServeFactsFor(a, *served, canonical)) return {{}, r};
  }
  shellapi::Preview p;
  p.path = canonical;
  p.name = fp::Base(canonical);
  p.warnings = RelinkWarnings(a, canonical, RelinkPin(a, id, rec->Identity));
  return {p, std::nullopt};
}

std::optional<shellapi::Refusal> RelinkFolder(App& a, const appcore::Effect& e) {
  const std::string& id = e.folder_id;
  config::Config& cfg = *a.rt->cfg;
  auto rec = RecordByID(a, id);
  if (!rec) return TrustRefusal(a, "no-such-folder", id);
  const std::optional<config::ServedFolder> served = cfg.ServedFolderByID(id);
  auto [canonical, refused] = RelinkCanonical(a, e.path, id);
  if (refused) return refused;
  if (SyncDownloadRunning(a, id)) return TrustRefusal(a, "sync-downloading", id);
  if (served) {
    if (auto r = ServeFactsFor(a, *served, canonical)) return r;
  }
  for (const shellapi::Warning& w : RelinkWarnings(a, canonical, RelinkPin(a, id, rec->Identity))) {
    if (std::ranges::find(e.acknowledged, w.code) == e.acknowledged.end()) return TrustRefusal(a, "needs-confirmation", id);
  }
  const std::string identity = platform::DirIdentity(canonical);

  // The team record as it is now: a later failure puts it back, so that the
  // team entry never moves without the trust.
  auto team = cfg.CopyTeamRecord();
  if (!team) {
    a.Logf("Could not keep folder {} in the team record: {}", canonical, team.error().message());
    return TrustRefusal(a, "failed", id);
  }
  auto put_team_back = [&] {
    if (auto st = cfg.RestoreTeamRecord(*team); !st) {
      a.Logf("Could not put the team record back after relinking {}: {}", rec->Path, st.error().message());
    }
  };
  if (auto r = CarryTeamFolder(a, rec->Path, canonical, id, identity)) {
    put_team_back();
    return r;
  }
  auto former = cfg.RelinkTrustedFolder(id, canonical, identity);
  if (!former) {
    put_team_back();
    return TrustRefusal(a, "no-such-folder", id);
  }
  std::optional<config::ServedFolder> former_served;
  if (served) {
    former_served = cfg.RelinkServedFolder(id, canonical, identity);
    if (!former_served) {
      cfg.RelinkTrustedFolder(id, former->Path, former->Identity);
      put_team_back();
      return TrustRefusal(a, "no-such-folder", id);
    }
  }
  if (auto st = cfg.Save(); !st) {
    cfg.RelinkTrustedFolder(id, former->Path, former->Identity);
    if (former_served) cfg.RelinkServedFolder(id, former_served->Path, former_served->Identity);
    put_team_back();
    a.Logf("Could not relink the folder {}: {}", former->Path, st.error().message());
    return TrustRefusal(a, "failed", id);
  }
  a.Logf("Folder relinked: id={} from={} to={}", id, former->Path, canonical);
  BindLive(a, canonical, false);
  if (served) {
    config::ServedFolder moved = *served;
    moved.Path = canonical;
    moved.Identity = identity;
    MoveRelinkedMount(a, moved);
  }
  if (a.rt->core) a.rt->core->Changed();
  return std::nullopt;
}

}  // namespace fernwick::flows
