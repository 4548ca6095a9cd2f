// The sync, move, update and offline-copy effects of this core: it has
// never connected a sync account and runs no sync and no self-updater of its
// own, so each answers as a core in that state does; clearing the offline
// copies empties their store. The shared switch of a folder is the settings record's own.
#pragma once

#include <optional>

#include "core/program/effects/effect_call.h"

namespace fernwick::host {

// "folder.setShared": the folder's shared switch stored and saved.
std::optional<shellapi::Refusal> SetFolderShared(const EffectCall& c);
// Turns the shared switch of the folder at path on for the file-sharing
// service that keeps it in step; logs its own failure.
void TurnOnShared(hoststate::App& a, const std::string& path);
// "sync.connect": "service-needed" (no sync service runs here).
std::optional<shellapi::Refusal> ConnectSync(const EffectCall& c);
// "sync.disconnect", "sync.setPaused": "not-connected".
std::optional<shellapi::Refusal> NotConnected(const EffectCall& c);
// "folder.setSynced", "folder.setUpTeam": "connect-first" naming the folder.
std::optional<shellapi::Refusal> ConnectFirst(const EffectCall& c);
// "conflict.resolve": "conflict-gone"; "folder.resolveRemoval":
// "removal-gone"; "move.start", "move.quitLocal": "nothing-to-move".
std::optional<shellapi::Refusal> ResolveConflict(const EffectCall& c);
std::optional<shellapi::Refusal> ResolveRemoval(const EffectCall& c);
std::optional<shellapi::Refusal> NothingToMove(const EffectCall& c);
// "update.check": "not-yet" (no updater checks here); "update.start":
// "nothing-ready".
std::optional<shellapi::Refusal> CheckForUpdates(const EffectCall& c);
std::optional<shellapi::Refusal> StartUpdate(const EffectCall& c);
// "offline.clear": every offline copy deleted; "failed" when the store
// could not be emptied, never refused when it was never opened.
std::optional<shellapi::Refusal> ClearOfflineCopies(const EffectCall& c);

}  // namespace fernwick::host
