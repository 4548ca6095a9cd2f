// The AI editing settings the shells change: a tool's model and effort, the
// custom command and the chosen tool. Each is stored and saved; a save that
// fails puts the setting back and answers "failed".
#pragma once

#include <optional>

#include "core/program/effects/effect_call.h"
#include "lib/json/value.h"

namespace fernwick::host {

// "aiEdit.setModel": "bad-arguments" (field "model") for a name the
// settings refuse.
std::optional<shellapi::Refusal> SetAIEditModel(const EffectCall& c);
// "aiEdit.setEffort": an empty effort clears it.
std::optional<shellapi::Refusal> SetAIEditEffort(const EffectCall& c);
// "aiEdit.setCustom": "command-invalid" or "command-not-found" (field
// "command"); else the words become the engine "custom", made the default.
std::optional<shellapi::Refusal> SetAIEditCustom(const EffectCall& c);
// The preference "aiEditTool": a found tool's id becomes the default
// engine; "bad-arguments" or "no-such-tool" (field "value").
std::optional<shellapi::Refusal> SetAIEditToolPreference(hoststate::App& a, const json::Value& value);

}  // namespace fernwick::host
