// The one place where the core's snapshot record (records::WireSnapshot)
// becomes the app's own HostSnapshot: defaults for everything the core may
// leave out, entries of kinds the app does not know dropped (folders of an
// unknown origin, requests and waiting items of an unknown kind), dates
// turned into display texts seen at `now` in `calendar` (display_text.h),
// byte counts into size texts, and a few switches derived from status
// words. A pure function of its arguments: no state, no input or output,
// no failure.
#pragma once

#include "app/hostwire/time_zone.h"
#include "app/model/host_snapshot.h"
#include "app/records/snapshot.h"
#include "lib/base/time_format.h"

namespace fernwick::app::hostwire {

namespace HostSnapshotAdapter {

// The app's snapshot of from, with its times seen at now in calendar.
model::HostSnapshot snapshot(const records::WireSnapshot& from, base::SysTime now, const TimeZone& calendar);
// The same in the local time zone (TimeZone::Local: TZ, else the system's).
model::HostSnapshot snapshot(const records::WireSnapshot& from, base::SysTime now);

// The offline policy of the core's record: the default policy when the
// record is absent or wholly empty, else its values with an unknown mode
// read as default, an unknown space as 500mb and a limit below 1 as none.
model::OfflinePolicy offlinePolicy(const std::optional<records::WireOfflinePolicy>& from);

}  // namespace HostSnapshotAdapter

}  // namespace fernwick::app::hostwire
