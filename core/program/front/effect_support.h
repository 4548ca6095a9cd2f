// What every effect handler shares: refusals in the platform words of the
// running core, marking the shell state changed, and showing a path in the
// file manager.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/error.h"

namespace fernwick::host {

// The refusal of code with its sentence, subject and field.
shellapi::Refusal EffectRefusal(hoststate::App& a, std::string_view code, const std::string& subject = "",
                                const std::string& field = "");
// Asks the state model for a publication (nothing before it exists).
void MarkChanged(hoststate::App& a);
// Stores a change of the settings record, saves it (reason names it in the
// failure line) and marks the state changed. When the save fails the change
// is undone, so that memory and file agree, and "failed" is answered.
std::optional<shellapi::Refusal> StoreAndSave(hoststate::App& a, std::string_view reason,
                                              const std::function<void()>& store, const std::function<void()>& undo);
// Shows path selected in the file manager: the runtime's reveal hook when
// installed, else the system's.
base::Status RevealPath(hoststate::App& a, const std::string& path);

}  // namespace fernwick::host
