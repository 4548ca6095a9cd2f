// Taking away access a program was sent. The only program whose access can
// be taken away is AI editing: its allow list of documents in the settings.
#pragma once

#include <optional>

#include "core/shell/planner/effect.h"
#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"

namespace fernwick::flows {

// The "program.removeAccess" (one document) and "program.removeAllAccess"
// effects.
std::optional<shellapi::Refusal> RemoveProgramAccess(hoststate::App& a, const appcore::Effect& e);

// Removes AI editing access of the effect's document, or of every document
// for "program.removeAllAccess"; a settings save that fails puts the list
// back and answers "failed".
std::optional<shellapi::Refusal> RemoveAIEditAccess(hoststate::App& a, const appcore::Effect& e);

}  // namespace fernwick::flows
