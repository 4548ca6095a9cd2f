// The lines of an installed app's activity log: one line per entry with the
// time of day it happened, the line of a command's start or end, and the
// category filter of the log. Texts an app or the core supplies are cleaned
// as page text. Times are the core's RFC 3339 texts to the second ("Z" or an
// offset); one that does not read so has no time shown. Pure functions of
// their arguments; the time of day is written in the zone passed in.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/hostwire/time_zone.h"
#include "app/model/app_activity.h"
#include "app/model/installed_app.h"

namespace fernwick::app::controls::AppsControls {
using model::AppActivity;

// One line of the log: what happened, then " · " and the time of day when
// the entry's time reads.
std::string activity(const AppActivity& entry, const model::InstalledApp& app, const hostwire::TimeZone& zone);
// Whether an entry passes the filter of categories ("commands", "files",
// "askAI"): an empty filter passes everything, and kinds outside those
// categories always pass.
bool activityMatches(const AppActivity& entry, const std::set<std::string>& filter);
// "Started <command>", or how the command ended with its duration.
std::string commandLine(const AppActivity& entry);
// The time of day of at in zone ("9:30 AM"); empty when at does not read.
std::string clock(std::string_view at, const hostwire::TimeZone& zone);
// Milliseconds as seconds with one decimal ("1.2s"); empty below 1.
std::string seconds(std::optional<int64_t> ms);
// Whether the entry is about a caller of a background service: its power
// is "service:..." and the core named the caller's origin in `end`.
bool isServiceCaller(const AppActivity& entry);
// A caller's name from its origin: "every HTML file in <folder>" for
// "folder:", the file's name for "file:", else what follows the first ":"
// (empty without one).
std::string serviceCallerName(std::string_view origin);

}  // namespace fernwick::app::controls::AppsControls
