// What installed apps run right now (the snapshot's runningNow): each
// item's line with how long it has been running, its icon (a system symbol
// name), the app it belongs to, and the notices of items that started for
// the first time after an outside edit. Start times are the core's RFC 3339
// texts to the second. Pure functions; `now` is the caller's clock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/model/app_activity.h"
#include "app/model/host_snapshot.h"
#include "lib/base/time_format.h"

namespace fernwick::app::controls::AppsControls {
using model::RunningItem;

// The item's line: the command, the tray, the background service or
// the AI ask, with its running time; an agent turn with a label shows the
// label alone.
std::string runningSubtitle(const RunningItem& item, base::SysTime now);
// How long since started, rounded down: "59s", "1m", "59m", "1h"; "0s" for
// a start after now; empty when started does not read.
std::string duration(std::string_view started, base::SysTime now);
// "terminal", "menubar.rectangle", "gearshape.2", else "sparkles".
std::string runningIcon(const RunningItem& item);
// The app's name; "HTML file app" without one.
std::string runName(const RunningItem& item);
// The items that carry a stop notice, in order.
std::vector<RunningItem> stopNoticeRuns(const model::HostSnapshot& snapshot);
// "<app> started <run> for the first time after an outside edit."
std::string stopNoticeText(const RunningItem& item);

}  // namespace fernwick::app::controls::AppsControls
