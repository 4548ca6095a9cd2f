#include "core/program/agent_host/session_turns.h"
#include "core/program/effects/app_effects.h"

#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/session.h"
#include "core/apps/host/host.h"
#include "core/apps/store/activity.h"
#include "core/program/page_commands/wiring.h"
#include "core/system/config/config.h"
#include "core/program/front/effect_support.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_activity.h"
#include "core/program/installed/install_app.h"
#include "core/program/installed/locate_app.h"
#include "core/program/installed/revoke_app.h"
#include "core/program/installed/uninstall_app.h"
#include "core/program/services/lifecycle.h"
#include "core/program/services/services.h"
#include "core/program/services/page_wiring.h"
#include "core/apps/declaration/declaration.h"
#include "core/system/paths/path_rules.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "core/apps/store/paths.h"
#include "lib/base/strings.h"

namespace fernwick::host {

using hoststate::App;

namespace {

// Why an operation on an installed app the store holds failed: the
// operations on installed apps are not part of this core yet.
constexpr std::string_view kNotChangedHere = "this Fernwick does not change installed apps yet";

}  // namespace

std::optional<shellapi::Refusal> RunAppEffect(const EffectCall& c) {
  App& a = c.a;
  const appcore::Effect& e = c.e;
  if (e.type == "app.stop") {
    // An agent session's turn: gone already when it ended meanwhile.
    if (e.document_id == "agent-turn") {
      if (!flows::StopAgentTurn(a, e.key)) a.Logf("Could not stop agent turn {}: it is no longer running", e.key);
      return std::nullopt;
    }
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
  if (e.type == "app.stop") {
    // A run that ended meanwhile is no refusal.
    if (!installed::StopRun(a, e.document_id, e.key))
      a.Logf("Could not stop {}'s run {}: it is no longer running", record->name, e.key);
    return std::nullopt;
  }
  if (e.type == "app.uninstall" || e.type == "app.rename" || e.type == "app.locate") {
    auto done = e.type == "app.uninstall" ? installed::UninstallApp(a, e.document_id)
                : e.type == "app.rename"  ? installed::RenameApp(a, e.document_id, e.name)
                                          : installed::LocatePageAppAt(a, e.document_id, e.path);
    if (!done) {
      a.Logf("Could not change app {}: {}", record->name, done.error().message());
      return EffectRefusal(a, installed::AppRefusalCode(done.error()), e.document_id);
    }
    MarkChanged(a);
    return std::nullopt;
  }
  std::optional<base::Status> done;
  if (e.type == "app.revokeAll") {
    done = installed::RevokeGrants(a, e.document_id, [](const pageapps::Grant& g) { return g.answer == "allow"; }, true);
  } else if (e.type == "app.revokePower") {
    done = installed::RevokeGrants(
        a, e.document_id, [&](const pageapps::Grant& g) { return g.answer == "allow" && g.power == e.key; }, false);
  } else if (e.type == "app.removeFolder") {
    done = installed::RevokeGrants(
        a, e.document_id, [&](const pageapps::Grant& g) { return g.power == "files" && g.scope == e.root; }, false);
  } else if (e.type == "app.setAskAI") {
    done = installed::SetAppAskAI(a, e.document_id, e.on);
  } else if (e.type == "app.allowAsking") {
    done = installed::AllowAppAsking(a, e.document_id, e.key);
  } else if (e.type == "app.claimFile") {
    done = installed::ClaimApp(a, e.document_id);
  } else if (e.type == "app.unfollow") {
    // This core follows a moved document only when it is asked to open or
    // locate it: there is nothing running to stop.
    done = base::Status{};
  } else if (e.type == "app.clearActivity") {
    if (auto st = pageapps::ClearActivity(a.rt->config_dir, e.document_id); !st) {
      a.Logf("Could not clear {}'s activity log: {}", record->name, st.error().message());
      return EffectRefusal(a, "app-failed", e.document_id);
    }
    MarkChanged(a);
    return std::nullopt;
  }
  if (done) {
    if (*done) return std::nullopt;
    a.Logf("Could not change app {}: {}", record->name, done->error().message());
    return EffectRefusal(a, "app-failed", e.document_id);
  }
  a.Logf("Could not change app {}: {}", record->name, kNotChangedHere);
  return EffectRefusal(a, "app-failed", e.document_id);
}

std::optional<shellapi::Refusal> InstallApp(const EffectCall& c) {
  App& a = c.a;
  if (!a.apps) return EffectRefusal(a, "app-failed");
  if (!a.rt->cfg->PageAppsEnabled()) return EffectRefusal(a, "apps-off");
  const std::string& path = c.e.path;
  const bool absolute = base::HasPrefix(path, "/");
  const std::string canonical = absolute ? installed::CanonicalPath(path) : "";
  if (absolute && !base::IsRegular(canonical)) return EffectRefusal(a, "file-missing", "", "path");
  const std::string lower = base::ToLower(canonical);
  const bool html = base::HasSuffix(lower, ".html") || base::HasSuffix(lower, ".htm");
  if (!absolute || !html || pageapps::InTrash(canonical)) return EffectRefusal(a, "app-not-html", "", "path");
  if (!pathrel::ContainWithinHome(a.rt->home, canonical).second) return EffectRefusal(a, "file-outside-home", "", "path");
  const std::string folder = base::filepath::Dir(canonical);
  const bool guarded = a.rt->guard ? a.rt->guard(folder) : false;
  if (guarded || pathrel::SamePath(folder, a.rt->config_dir) || pathrel::ContainWithinHome(a.rt->config_dir, folder).second)
    return EffectRefusal(a, "protected-folder", "", "path");
  // An explicit install is never held back by an earlier decline. The
  // question waits among the pending ones on a task of its own.
  a.apps->ClearDeclined(canonical);
  a.apps->StartInstall(canonical);
  const bool started = a.tasks.Go("install " + base::filepath::Base(canonical), [&a, canonical](const base::Context& stop) {
    std::optional<base::Error> failed;
    if (auto st = installed::InstallPageApp(a, canonical, stop); !st) {
      a.Logf("HTML file apps: {} was not installed: {}", base::filepath::Base(canonical), st.error().message());
      failed = st.error();
    }
    a.apps->FinishInstall(canonical, std::move(failed));
  });
  if (!started) {
    a.apps->FinishInstall(canonical, base::Error("installed: the core is shutting down"));
    return EffectRefusal(a, "app-failed");
  }
  return std::nullopt;
}

namespace {

// The refusal of a service's stop or restart.
shellapi::Refusal ServiceRefusal(App& a, const base::Error& e, const std::string& id) {
  return EffectRefusal(a, e.code() == svchost::kAppsOff ? "apps-off" : "app-failed", id);
}

}  // namespace

std::optional<shellapi::Refusal> StopAppService(const EffectCall& c) {
  if (auto st = svchost::StopHeadlessService(c.a, c.e.document_id); !st) {
    c.a.Logf("Could not stop service {}: {}", c.e.document_id, st.error().message());
    return ServiceRefusal(c.a, st.error(), c.e.document_id);
  }
  MarkChanged(c.a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> RestartAppService(const EffectCall& c) {
  if (auto st = svchost::RestartHeadlessService(c.a, c.e.document_id); !st) {
    c.a.Logf("Could not restart service {}: {}", c.e.document_id, st.error().message());
    return ServiceRefusal(c.a, st.error(), c.e.document_id);
  }
  MarkChanged(c.a);
  return std::nullopt;
}

std::optional<shellapi::Refusal> RemoveServiceGrant(const EffectCall& c) {
  App& a = c.a;
  const std::string& id = c.e.document_id;
  if (!a.services) return EffectRefusal(a, "app-failed", id);
  auto removed = a.services->Grants().Delete(id);
  if (!removed) {
    a.Logf("Service calls: could not remove an answer: {}", removed.error().message());
    return EffectRefusal(a, "app-failed", id);
  }
  if (!*removed) return EffectRefusal(a, "app-failed", id);
  const svcgrants::Row& row = **removed;
  // The page calls the answer covered end "cancelled".
  svchost::CancelPageCallsForGrant(a, row.service_id, row.caller_origin, row.recursive);
  const std::string power = std::string(pageapps::kServicePowerPrefix) + row.service_name;
  pageapps::Activity revoked = pageapps::Activity::Of("revoke", power);
  revoked.end = row.caller_origin;
  installed::LogApp(a, row.service_id, std::move(revoked));
  // An app's window that may call the service loses the power now; its
  // calls in flight end with it.
  if (a.bridge && base::HasPrefix(row.caller_origin, svcgrants::kAppOrigin)) {
    if (auto s = a.bridge->SessionOf(row.caller_origin.substr(svcgrants::kAppOrigin.size()))) s->Revoke({power}, false, {});
  }
  MarkChanged(a);
  return std::nullopt;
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
