// What a restart would stop: the runs in progress on the page helper buses
// of the live sites and of the served folders, and whether the sync service
// has finished sending.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/program/app_state/app.h"

namespace fernwick::host {

// The runs in progress that a restart stops (helper programs and AI edits
// started from pages, on single-file sites and served folders alike).
int64_t RunningWork(hoststate::App& a);
// Asks the sync service to finish sending within limit: true when it is idle
// or no service program is attached, false while it is still sending, and
// also when the call fails or times out (nothing is known then, so a
// restart must not count on it).
bool SyncQuietForUpdate(hoststate::App& a, std::chrono::milliseconds limit);

}  // namespace fernwick::host
