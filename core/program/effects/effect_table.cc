#include "core/program/effects/effect_table.h"

#include <algorithm>

#include "core/program/trusted/program_access.h"
#include "core/program/trusted/read_access.h"
#include "core/program/trusted/relink.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/program/effects/ai_edit_settings.h"
#include "core/program/effects/app_effects.h"
#include "core/program/effects/core_effects.h"
#include "core/program/effects/document_effects.h"
#include "core/program/front/effect_support.h"
#include "core/program/effects/fact_effects.h"
#include "core/program/effects/folder_effects.h"
#include "core/program/front/port_change.h"
#include "core/program/effects/preferences.h"
#include "core/program/effects/recover_document.h"
#include "core/program/effects/sync_effects.h"
#include "core/program/effects/sync_setup.h"
#include "core/program/new_app/new_app.h"

namespace fernwick::host {

namespace {

using R = std::optional<shellapi::Refusal>;
using O = Offered;

R StartNewApp(const EffectCall& c) { return newapp::StartNewApp(c.a, c.ctx, c.e); }
R StopNewApp(const EffectCall& c) { return newapp::StopNewApp(c.a, c.ctx, c.e); }
R RemoveProgramAccess(const EffectCall& c) { return flows::RemoveProgramAccess(c.a, c.e); }

R FileTypes(const EffectCall& c) {
  // This system manages no file types.
  return EffectRefusal(c.a, "not-on-this-system");
}

const EffectRow kTable[] = {
    {"aiEdit.setCustom", "setAIEditCustom", SetAIEditCustom, O::kAlways},
    {"aiEdit.setEffort", "setAIEditEffort", SetAIEditEffort, O::kAlways},
    {"aiEdit.setModel", "setAIEditModel", SetAIEditModel, O::kAlways},
    {"agent.unlink", "inline", UnlinkAgent, O::kAlways},
    {"agent.unlinkAll", "inline", UnlinkAllAgents, O::kAlways},
    {"app.allowAsking", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.clearActivity", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.locate", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.new", "startNewApp", StartNewApp, O::kAppsHost},
    {"app.newStop", "stopNewApp", StopNewApp, O::kAppsHost},
    {"app.open", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.openRecoveredChanges", "openKeptPage", OpenRecoveredChanges, O::kAlways},
    {"app.openSettings", "inline", OpenAppSettings, O::kDesktopApp},
    {"app.rename", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.removeFolder", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.reveal", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.revealFile", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.revokeAll", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.revokePower", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.unfollow", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.claimFile", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.install", "installAppEffect", InstallApp, O::kAppsHost},
    {"app.setAskAI", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.setShared", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"apps.setDanger", "setDangerApps", [](const EffectCall& c) -> R { return SetDangerApps(c.a, c.e.on); },
     O::kAlways},
    {"app.stop", "runAppEffect", RunAppEffect, O::kAlways},
    {"app.stopService", "inline", StopAppService, O::kAppsHost},
    {"app.restartService", "inline", RestartAppService, O::kAppsHost},
    {"serviceGrant.remove", "removeServiceGrant", RemoveServiceGrant, O::kAlways},
    {"app.uninstall", "runAppEffect", RunAppEffect, O::kAppsHost},
    {"app.revealLog", "inline", RevealAppLog, O::kAlways},
    {"dashboard.open", "inline", OpenDashboard, O::kAlways},
    {"document.export", "inline", [](const EffectCall& c) -> R { return ExportDocument(c.a, c.e); }, O::kAlways},
    {"document.forget", "forgetRecent", [](const EffectCall& c) -> R { return ForgetDocument(c.a, c.e); },
     O::kAlways},
    {"document.open", "inline", OpenDocument, O::kAlways},
    {"document.recover", "recoverDocument", RecoverDocument, O::kDesktopApp},
    {"document.reveal", "inline", RevealDocument, O::kAlways},
    {"document.versions", "inline", DocumentVersions, O::kAlways},
    {"fileTypes.makeDefault", "runFileTypeEffect", FileTypes, O::kNever},
    {"fileTypes.setHTMLOpenWith", "runFileTypeEffect", FileTypes, O::kNever},
    {"fileTypes.stopOpening", "runFileTypeEffect", FileTypes, O::kNever},
    {"file.open", "inline", OpenAnyFile, O::kAlways},
    {"folder.copyAddress", "inline", CopyFolderAddress, O::kAlways},
    {"folder.merge", "mergeFolder", [](const EffectCall& c) -> R { return flows::MergeFolder(c.a, c.e); },
     O::kAlways},
    {"folder.relink", "relinkFolder", [](const EffectCall& c) -> R { return flows::RelinkFolder(c.a, c.e); },
     O::kAlways},
    {"folder.reveal", "inline", RevealFolder, O::kAlways},
    {"folder.serve", "inline", ServeFolder, O::kAlways},
    {"folder.setShared", "setFolderShared", SetFolderShared, O::kAlways},
    {"folder.setSynced", "setFolderSynced", SetFolderSynced, O::kAlways},
    {"folder.setUpTeam", "setUpSyncFolder", SetUpSyncFolder, O::kAlways},
    {"folder.stopServing", "inline", StopServingFolder, O::kAlways},
    {"folder.stopTrusting", "stopTrustingFolder",
     [](const EffectCall& c) -> R { return flows::StopTrustingFolder(c.a, c.e); }, O::kAlways},
    {"folder.trust", "trustFromAction", TrustFolder, O::kAlways},
    {"host.quit", "inline", QuitHost, O::kAlways},
    {"host.setPort", "setPort", [](const EffectCall& c) -> R { return SetPort(c.a, c.ctx, c.e.port, c.e.confirmed); },
     O::kAlways},
    {"offline.clear", "clearOfflineCopies", ClearOfflineCopies, O::kAlways},
    {"page.revoke", "inline", RevokePageCommands, O::kAlways},
    {"prefs.set", "setPreference", SetPreference, O::kAlways},
    {"program.askAgain", "inline", [](const EffectCall& c) -> R { return AskDocumentAgain(c.a, c.e); }, O::kAlways},
    {"program.removeAccess", "removeProgramAccess", RemoveProgramAccess, O::kAlways},
    {"program.removeAllAccess", "removeProgramAccess", RemoveProgramAccess, O::kAlways},
    {"readAccess.remove", "removeReadAccess",
     [](const EffectCall& c) -> R { return flows::RemoveReadAccess(c.a, c.e.ids.empty() ? "" : c.e.ids.front()); },
     O::kAlways},
    {"request.answer", "answerRequest", [](const EffectCall& c) -> R { return AnswerRequest(c.a, c.e); },
     O::kShowsAsking},
    {"request.show", "showRequest", [](const EffectCall& c) -> R { return ShowRequest(c.a, c.e); }, O::kAlways},
    {"service.restart", "inline", RestartService, O::kAlways},
    {"sync.connect", "connectSync", ConnectSync, O::kAlways},
    {"sync.disconnect", "disconnectSync", DisconnectSync, O::kAlways},
    {"sync.setPaused", "setSyncPaused", SetSyncPaused, O::kAlways},
    {"sync.revealLog", "inline", RevealSyncLog, O::kAlways},
    {"update.check", "checkForUpdates", CheckForUpdates, O::kAlways},
    {"update.start", "startUpdate", StartUpdate, O::kAlways},
    {"update.prepared", "inline", NoteUpdatePrepared, O::kDesktopApp},
    {"conflict.resolve", "resolveConflict", ResolveConflict, O::kAlways},
    {"folder.resolveRemoval", "resolveRemoval", ResolveRemoval, O::kAlways},
    {"move.quitLocal", "quitLocal", QuitLocal, O::kAlways},
    {"move.start", "startMove", StartMove, O::kAlways},
    {"waiting.markSeen", "inline", MarkWaitingSeen, O::kAlways},
};

bool OfferedIn(Offered o, const RunMode& m) {
  switch (o) {
    case Offered::kAlways: return true;
    case Offered::kAppsHost: return m.apps_host;
    case Offered::kDesktopApp: return m.desktop_app;
    case Offered::kShowsAsking: return m.desktop_app || m.own_tray;
    case Offered::kNotDesktop: return !m.desktop_app;
    case Offered::kNever: return false;
  }
  return false;
}

}  // namespace

std::span<const EffectRow> EffectTable() { return kTable; }

std::optional<shellapi::Refusal> Dispatch(std::span<const EffectRow> table, const EffectCall& call) {
  auto row = std::find_if(table.begin(), table.end(), [&](const EffectRow& r) { return r.type == call.e.type; });
  if (row == table.end()) return EffectRefusal(call.a, "not-yet");
  return row->run(call);
}

std::vector<std::string> Implemented(std::span<const EffectRow> table, const RunMode& mode) {
  std::vector<std::string> out;
  for (const EffectRow& r : table) {
    if (OfferedIn(r.offered, mode)) out.emplace_back(r.type);
  }
  return out;
}

RunMode ModeOf(const hoststate::App& a) {
  return {.desktop_app = a.shell, .own_tray = !a.no_tray && !a.shell, .apps_host = a.apps != nullptr};
}

}  // namespace fernwick::host
