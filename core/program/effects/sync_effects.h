// The sync, move, update and offline-copy effects of this core: connecting
// and disconnecting the sync key, pausing, the folder switch and answering
// held conflicts and removals go to program/sync; moving in from Corvanta
// Local answers as a core without it does; the update effects go to
// program/updating; clearing the offline copies empties
// their store. The shared switch of a folder is the settings record's own.
#pragma once

#include <optional>

#include "core/program/effects/effect_call.h"

namespace fernwick::host {

// "folder.setShared": the folder's shared switch stored and saved.
std::optional<shellapi::Refusal> SetFolderShared(const EffectCall& c);
// Turns the shared switch of the folder at path on for the file-sharing
// service that keeps it in step; logs its own failure.
void TurnOnShared(hoststate::App& a, const std::string& path);
// "sync.connect" with key and username; "sync.disconnect".
std::optional<shellapi::Refusal> ConnectSync(const EffectCall& c);
std::optional<shellapi::Refusal> DisconnectSync(const EffectCall& c);
// "sync.setPaused" with on; "folder.setSynced": the folder's sessions on or
// off. Both send the wanted sync state.
std::optional<shellapi::Refusal> SetSyncPaused(const EffectCall& c);
std::optional<shellapi::Refusal> SetFolderSynced(const EffectCall& c);
// "conflict.resolve", "folder.resolveRemoval": the person's answer handed to
// the live-room service.
std::optional<shellapi::Refusal> ResolveConflict(const EffectCall& c);
std::optional<shellapi::Refusal> ResolveRemoval(const EffectCall& c);
// "move.quitLocal": asks a running Corvanta Local to quit; "move.start":
// moves Corvanta Local's folders in.
std::optional<shellapi::Refusal> QuitLocal(const EffectCall& c);
std::optional<shellapi::Refusal> StartMove(const EffectCall& c);
// "update.check": a check asked of the running checker ("not-yet" before
// one started); "update.start": the restart into the downloaded update, or
// the release's address opened ("nothing-ready" when none).
std::optional<shellapi::Refusal> CheckForUpdates(const EffectCall& c);
std::optional<shellapi::Refusal> StartUpdate(const EffectCall& c);
// "offline.clear": every offline copy deleted; "failed" when the store
// could not be emptied, never refused when it was never opened.
std::optional<shellapi::Refusal> ClearOfflineCopies(const EffectCall& c);

}  // namespace fernwick::host
