// The upkeep of installed apps under the install lock: every desktop entry
// healed once at start, and the sweep that forgets the apps whose entry the
// person deleted.
#pragma once

#include "core/program/app_state/app.h"

namespace fernwick::installed {

// Heals every windowed app's entry (start-up). REQUIRES: building() not held.
void HealPageAppLaunchers(hoststate::App& a);
// Forgets every windowed app whose entry is gone while its folder is still
// there (an entry found in the Trash keeps the app's data until the Trash
// lets it go), then lets go of the data of apps whose entry left the Trash.
// REQUIRES: building() not held.
void SweepPageApps(hoststate::App& a);

// Schedules SweepPageApps on a task of the host's, kSweepDelay after the
// last sweep ended; requests while one waits join it.
void SweepSoon(hoststate::App& a);

}  // namespace fernwick::installed
