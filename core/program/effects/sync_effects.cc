#include "core/program/effects/sync_effects.h"
#include "core/program/trusted/shared_folders.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/program/move_in/quit_local.h"
#include "core/program/move_in/start_move.h"
#include "core/program/sync/connect.h"
#include "core/program/sync/resolve.h"
#include "core/program/sync/switches.h"
#include "core/program/offline_copies/core_offline.h"

#include "core/system/config/config.h"
#include "core/program/front/effect_support.h"
#include "core/program/trusted/open.h"
#include "core/program/updating/update_facts.h"
#include "core/system/platform/folder_identity.h"

namespace fernwick::host {

using hoststate::App;

std::optional<shellapi::Refusal> SetFolderShared(const EffectCall& c) {
  config::Config& cfg = *c.a.rt->cfg;
  auto st = cfg.SetShared(c.e.path, c.e.name, c.e.on, [](const std::string& p) { return platform::DirIdentity(p); });
  if (!st) {
    c.a.Logf("Could not change the shared switch for {}: {}", c.e.path, st.error().message());
    return EffectRefusal(c.a, "failed");
  }
  hoststate::SaveConfig(c.a, "the shared folder switch");
  MarkChanged(c.a);
  return std::nullopt;
}

void TurnOnShared(hoststate::App& a, const std::string& path) {
  auto canonical = flows::TrustPolicy(a).Canonical(path);
  const std::string folder = canonical ? *canonical : path;
  const std::string service = flows::SharedService(a, folder);
  if (service.empty()) return;
  config::Config& cfg = *a.rt->cfg;
  auto st = cfg.SetShared(folder, service, true, [](const std::string& p) { return platform::DirIdentity(p); });
  if (!st) {
    a.Logf("Could not turn on the shared switch for {}: {}", folder, st.error().message());
    return;
  }
  hoststate::SaveConfig(a, "the shared folder switch");
  MarkChanged(a);
}

std::optional<shellapi::Refusal> ConnectSync(const EffectCall& c) {
  return hostsync::Connect(c.a, c.ctx, c.e.key, c.e.username);
}

std::optional<shellapi::Refusal> DisconnectSync(const EffectCall& c) { return hostsync::Disconnect(c.a); }

std::optional<shellapi::Refusal> SetSyncPaused(const EffectCall& c) { return hostsync::SetSyncPaused(c.a, c.e.on); }

std::optional<shellapi::Refusal> SetFolderSynced(const EffectCall& c) {
  return hostsync::SetFolderSynced(c.a, c.e.folder_id, c.e.on);
}

std::optional<shellapi::Refusal> ResolveConflict(const EffectCall& c) { return hostsync::ResolveConflict(c.a, c.e); }

std::optional<shellapi::Refusal> ResolveRemoval(const EffectCall& c) { return hostsync::ResolveRemoval(c.a, c.e); }

std::optional<shellapi::Refusal> QuitLocal(const EffectCall& c) { return hostmove::QuitLocal(c.a); }

std::optional<shellapi::Refusal> StartMove(const EffectCall& c) { return hostmove::StartMove(c.a, c.e.ids); }

std::optional<shellapi::Refusal> CheckForUpdates(const EffectCall& c) {
  if (auto code = host::CheckForUpdates(c.a)) return EffectRefusal(c.a, *code);
  return std::nullopt;
}

std::optional<shellapi::Refusal> StartUpdate(const EffectCall& c) {
  App& a = c.a;
  if (auto code = host::StartUpdate(a, [&a](const std::string& url) { flows::LaunchBrowser(a, url); })) {
    return EffectRefusal(c.a, *code);
  }
  return std::nullopt;
}

std::optional<shellapi::Refusal> ClearOfflineCopies(const EffectCall& c) {
  if (mirror::ClearOffline(c.a)) return EffectRefusal(c.a, "failed");
  return std::nullopt;
}

}  // namespace fernwick::host
