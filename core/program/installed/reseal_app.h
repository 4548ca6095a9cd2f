// Rebuilding installed apps' desktop entries for the running program: one
// app's entry when its launcher asks for it (a window of an old launcher
// ended) or at start-up, where every windowed app whose record has no
// loader version is rebuilt once an update being applied has been judged.
//
// The rebuilt entry is staged beside the present one and the two are swapped
// in one step; the record is then written, and when that fails the swap is
// undone, so the old entry stays under its name. The old entry goes to the
// Trash (deleted when it cannot go there).
#pragma once

#include <string>

#include "core/apps/store/record.h"
#include "core/program/app_state/app.h"
#include "lib/base/context.h"

namespace fernwick::installed {

// Whether the running build is neither being replaced nor rolled back (the
// update state of the configuration folder reads no "applying" or
// "rolledBack"), so that entries may be rebuilt for it. A state that cannot
// be read counts as one being applied.
bool UpdateStays(const std::string& config_dir);

// Rebuilds r's desktop entry unless the host is gone, the build does not
// stay, the record changed (its code-directory hash differs from the
// store's) or went, the entry cannot be found, or the app's window is
// connected. Takes the host's building lock; reports nothing.
void ResealPageApp(hoststate::App& a, const pageapps::Record& r);

// The start-up pass: while an update is being applied and not yet judged it
// waits (250 ms at a time, until stop ends), then reseals every windowed app
// whose record has no loader version, and clears entries staged by a
// rebuild that was cut short.
void RepairPageAppLaunchers(hoststate::App& a, const base::Context& stop);

}  // namespace fernwick::installed
