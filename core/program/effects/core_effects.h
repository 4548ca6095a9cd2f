// The effects on the core itself that the dispatcher carries out: quitting,
// showing its logs, the desktop app's settings and update hand-offs, the
// live-room service's restart, seen waiting items, agent session links and
// the Recovered changes page.
#pragma once

#include <optional>

#include "core/program/effects/effect_call.h"

namespace fernwick::host {

// "host.quit": "quit-unsaved" naming the documents with unsaved edits
// unless forced; else the core's one shutdown begins.
std::optional<shellapi::Refusal> QuitHost(const EffectCall& c);
// "app.revealLog": fernwick.log, or the configuration folder before any
// line was written.
std::optional<shellapi::Refusal> RevealAppLog(const EffectCall& c);
// "sync.revealLog": service/logs/sync of the configuration folder, made
// with mode 0700 when missing.
std::optional<shellapi::Refusal> RevealSyncLog(const EffectCall& c);
// "app.openSettings": an "openSettings" notice naming the pane to every
// event stream of the desktop app; "failed" when none is connected.
std::optional<shellapi::Refusal> OpenAppSettings(const EffectCall& c);
// "app.openRecoveredChanges": never refused.
std::optional<shellapi::Refusal> OpenRecoveredChanges(const EffectCall& c);
// "update.prepared": records the version the desktop app's updater
// prepared; never refused.
std::optional<shellapi::Refusal> NoteUpdatePrepared(const EffectCall& c);
// "service.restart": restarts the live-room service while it is wanted;
// never refused.
std::optional<shellapi::Refusal> RestartService(const EffectCall& c);
// "waiting.markSeen": never refused.
std::optional<shellapi::Refusal> MarkWaitingSeen(const EffectCall& c);
// "agent.unlink" and "agent.unlinkAll": agent session links deleted.
std::optional<shellapi::Refusal> UnlinkAgent(const EffectCall& c);
std::optional<shellapi::Refusal> UnlinkAllAgents(const EffectCall& c);

}  // namespace fernwick::host
