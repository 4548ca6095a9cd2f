// Two start-up services: the default workspace folder of a fresh install,
// and the count of recovered changes kept by the version store.
#pragma once

#include <string>

#include "core/fernwick/app.h"
#include "lib/base/context.h"

namespace fernwick::fernwick {

// FERNWICK_APP_DATA_DIR when absolute (cleaned), else ~/fernwick.
std::string AppDataDir(App& a);
// Serves "workspace" in the data folder once per settings record on a fresh
// install with nothing trusted or served.
void SeedDefaultPlayground(App& a);
// Recounts the recovered changes; true when the count changed.
bool RefreshRecovered(App& a);
// Recounts at once and every 30 seconds until stop ends.
void WatchRecovered(App& a, const base::Context& stop);

}  // namespace fernwick::fernwick
