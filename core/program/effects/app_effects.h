// The effects on installed HTML file apps and on runs that belong to no app
// (agent turns, page commands), through the HTML file apps host. Installing
// a page, services and service grants, page command answers and New App
// are reached from here too.
#pragma once

#include <optional>

#include "core/program/effects/effect_call.h"

namespace fernwick::host {

// The effects on one installed app ("app.open", "app.stop", "app.locate",
// "app.rename", "app.reveal", "app.setAskAI", "app.unfollow",
// "app.setShared", "app.uninstall", "app.claimFile", "app.revokeAll",
// "app.revealFile", "app.allowAsking", "app.revokePower",
// "app.removeFolder", "app.clearActivity"): "app-failed" without an apps
// host, and "app-failed" naming the id when the store holds no such app.
std::optional<shellapi::Refusal> RunAppEffect(const EffectCall& c);
// "app.install": the page installed as an app; its refusal.
std::optional<shellapi::Refusal> InstallApp(const EffectCall& c);
// "app.stopService" and "app.restartService": the headless service of a
// windowless app; "app-failed" naming the app.
std::optional<shellapi::Refusal> StopAppService(const EffectCall& c);
std::optional<shellapi::Refusal> RestartAppService(const EffectCall& c);
// "serviceGrant.remove": a stored service answer removed.
std::optional<shellapi::Refusal> RemoveServiceGrant(const EffectCall& c);
// "page.revoke": the command answer kept for a page removed.
std::optional<shellapi::Refusal> RevokePageCommands(const EffectCall& c);

}  // namespace fernwick::host
