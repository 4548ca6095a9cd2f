// "document.recover": a recent single-file document whose file has gone is
// written back from its newest kept version to a place the person chose,
// its version history and its recent entry move there, and it opens there.
//
// Destinations: an absolute path ending ".html" or ".fernwick" (any letter
// case) in an existing folder inside the home folder. A refused recovery
// leaves no file behind and the history where it was.
#pragma once

#include <optional>

#include "core/program/effects/effect_call.h"

namespace fernwick::host {

std::optional<shellapi::Refusal> RecoverDocument(const EffectCall& c);

}  // namespace fernwick::host
