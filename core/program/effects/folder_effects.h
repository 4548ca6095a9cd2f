// The effects on one folder that the dispatcher carries out itself: showing
// it, trusting and serving it (turning its shared switch on when asked),
// stopping serving it and copying its served address.
#pragma once

#include <optional>

#include "core/program/effects/effect_call.h"

namespace fernwick::host {

// "folder.reveal": the listed folder shown in the file manager.
std::optional<shellapi::Refusal> RevealFolder(const EffectCall& c);
// "folder.serve": serves the folder at the effect's path under its name (the
// default name when empty); with "shared", its shared switch turned on.
std::optional<shellapi::Refusal> ServeFolder(const EffectCall& c);
// "folder.trust": the folder trusted as the action asked; with "shared",
// its shared switch turned on too.
std::optional<shellapi::Refusal> TrustFolder(const EffectCall& c);
// "folder.stopServing": "unsaved-edits" naming the folder and its documents
// while pages under it hold unsaved edits.
std::optional<shellapi::Refusal> StopServingFolder(const EffectCall& c);
// "folder.copyAddress": "http://<name>.fernwick.localhost:<port>/" on the
// clipboard.
std::optional<shellapi::Refusal> CopyFolderAddress(const EffectCall& c);

}  // namespace fernwick::host
