// Sample situations of one app's details that no persona holds, for the
// screen catalogue and the tests: background services with their callers,
// kept folders, powers and activity, and an app page that shows every
// section at once.
#pragma once

#include "app/model/host_snapshot.h"

namespace fernwick::app::screens {

// Two services (one running with callers, kept folders, powers and
// activity; one that stopped with an error and whose file is missing) and
// their grants, appended to the snapshot's apps.
void AppsServicesFixture(model::HostSnapshot& s);
// The first installed app given every section: waiting code, clipboard
// reads, a follow, a claim, kept folders, sharing, full access, allowed
// and Never powers and activity.
void AppPageFixture(model::HostSnapshot& s);

}  // namespace fernwick::app::screens
