#include "core/program/effects/app_effects.h"

#include "core/apps/host/host.h"
#include "core/program/page_commands/wiring.h"
#include "core/system/config/config.h"
#include "core/program/front/effect_support.h"
#include "lib/base/strings.h"

namespace fernwick::host {

using hoststate::App;

namespace {

// Why an operation on an app failed when this core holds no such app.
constexpr std::string_view kNoSuchApp = "no installed app with that id";
// Why an operation on an installed app the store holds failed: the
// operations on installed apps are not part of this core yet.
constexpr std::string_view kNotChangedHere = "this Fernwick does not change installed apps yet";

}  // namespace

std::optional<shellapi::Refusal> RunAppEffect(const EffectCall& c) {
  App& a = c.a;
  const appcore::Effect& e = c.e;
  if (e.type == "app.stop") {
    // This core runs no agent turns, so there is none to stop; never refused.
    if (e.document_id == "agent-turn") return std::nullopt;
    // A page's command run: gone already when it ended meanwhile.
    if (base::HasPrefix(e.document_id, "page-")) {
      if (a.page_call && !pagecmd::PageCommands(a)->Stop(e.document_id, e.key))
        a.Logf("Could not stop {}'s run {}: it is no longer running", e.document_id, e.key);
      return std::nullopt;
    }
  }
  if (!a.apps) return EffectRefusal(a, "app-failed");
  auto record = a.apps->Get(e.document_id);
  if (!record) return EffectRefusal(a, "app-failed", e.document_id);
  if (e.type == "app.open") {
    if (auto st = a.apps->OpenWindow(*record, ""); !st) {
      a.Logf("HTML file apps: could not open {}: {}", record->name, st.error().message());
      return EffectRefusal(a, "app-failed", e.document_id);
    }
    return std::nullopt;
  }
  a.Logf("Could not change app {}: {}", record->name, kNotChangedHere);
  return EffectRefusal(a, "app-failed", e.document_id);
}

std::optional<shellapi::Refusal> InstallApp(const EffectCall& c) {
  App& a = c.a;
  if (!a.apps) return EffectRefusal(a, "app-failed");
  if (!a.rt->cfg->PageAppsEnabled()) return EffectRefusal(a, "apps-off");
  if (auto refused = a.apps->InstallPage(c.e.path)) return EffectRefusal(a, refused->code);
  MarkChanged(a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> StopAppService(const EffectCall& c) {
  // No app of this core has a headless service.
  c.a.Logf("Could not stop service {}: {}", c.e.document_id, kNoSuchApp);
  return EffectRefusal(c.a, "app-failed", c.e.document_id);
}

std::optional<shellapi::Refusal> RestartAppService(const EffectCall& c) {
  c.a.Logf("Could not restart service {}: {}", c.e.document_id, kNoSuchApp);
  return EffectRefusal(c.a, "app-failed", c.e.document_id);
}

std::optional<shellapi::Refusal> RemoveServiceGrant(const EffectCall& c) {
  // This core keeps no service answers: none can be removed.
  c.a.Logf("Could not remove service grant {}: no such service grant", c.e.document_id);
  return EffectRefusal(c.a, "app-failed");
}

std::optional<shellapi::Refusal> RevokePageCommands(const EffectCall& c) {
  if (!c.a.page_call) return EffectRefusal(c.a, "app-failed");
  if (auto st = pagecmd::PageCommands(c.a)->Revoke(c.e.document_id); !st) {
    c.a.Logf("Could not remove a page's command answer {}: {}", c.e.document_id, st.error().message());
    return EffectRefusal(c.a, "app-failed");
  }
  return std::nullopt;
}

}  // namespace fernwick::host
