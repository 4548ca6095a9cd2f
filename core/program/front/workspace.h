// Two start-up services: the default workspace folder of a fresh install,
// and the count of recovered changes kept by the version store.
#pragma once

#include <string>

#include "core/program/app_state/app.h"
#include "lib/base/context.h"

namespace fernwick::host {

// The data folder (platform::AppDataDir; ~/.local/share/fernwick when even
// that cannot be resolved).
std::string AppDataDir(hoststate::App& a);
// Moves "uploads" and "workspace" that earlier versions kept in ~/fernwick
// into the data folder, unless the data folder has them already or the
// settings name them as trusted or served folders; logs each move.
void MigrateDataDir(hoststate::App& a);
// Serves "workspace" in the data folder once per settings record on a fresh
// install with nothing trusted or served.
void SeedDefaultPlayground(hoststate::App& a);
// Recounts the recovered changes; true when the count changed.
bool RefreshRecovered(hoststate::App& a);
// Recounts at once and every 30 seconds until stop ends.
void WatchRecovered(hoststate::App& a, const base::Context& stop);

}  // namespace fernwick::host
