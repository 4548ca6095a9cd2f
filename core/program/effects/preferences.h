// The "prefs.set" effect: one preference of the settings record decoded,
// stored, saved, then applied to the running core; and the core's own
// login item, used when no desktop app manages it.
//
// A preference whose save fails is put back as it was and answers
// "failed", so that the running core never shows a choice the next start
// silently drops; the login item is put back with it.
#pragma once

#include <optional>

#include "core/program/effects/effect_call.h"
#include "lib/base/error.h"

namespace fernwick::host {

// "prefs.set": "not-yet" for a key outside the thirteen, "bad-arguments"
// (field "value") for a value of the wrong form.
std::optional<shellapi::Refusal> SetPreference(const EffectCall& c);
// Writes (on) or removes (off) the login item starting this program and
// stores the setting with it; when the settings cannot be saved, the
// setting and the login item are put back and the save's error returned.
// A program in a build folder is never named (platform::kInBuildFolder).
base::Status SetLoginItem(hoststate::App& a, bool on);
// The program the login item names: the runtime's executable hook, else the
// running executable.
base::Result<std::string> LoginItemProgram(hoststate::App& a);

}  // namespace fernwick::host
