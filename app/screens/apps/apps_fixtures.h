// Sample situations of the Apps pane that no persona holds, for the screen
// catalogue and the pane's tests: runs of every kind (one with a stop
// notice, two agent turns), and the retired banner, apps from elsewhere
// treated as one's own, service grants and pages.
#pragma once

#include <string_view>

#include "app/model/host_snapshot.h"

namespace fernwick::app::screens {

// The runs, started before now (RFC 3339, to the second), the clock the
// running times are read against.
void AppsRunningFixture(model::HostSnapshot& s, std::string_view now);
void AppsGrantsFixture(model::HostSnapshot& s);

}  // namespace fernwick::app::screens
