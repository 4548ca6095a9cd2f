// Carrying Corvanta Local's helper programs, and its allow decisions for
// documents inside the moved folders, into the settings record.
#pragma once

#include <string>
#include <vector>

#include "core/program/app_state/app.h"
#include "core/sync/localimport/settings.h"

namespace fernwick::hostmove {

// The built-in helper names, never carried over.
bool BuiltInHelper(std::string_view name);
// Carries the programs (all but built-in ones) and the allows inside the
// folders of moved_roots; saves and logs once when anything was added.
void MoveGrants(hoststate::App& a, const localimport::Settings& settings, const std::vector<std::string>& moved_roots);

}  // namespace fernwick::hostmove
