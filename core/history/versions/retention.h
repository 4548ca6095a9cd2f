// Retention tiers of a history: which versions survive a prune.
//
// Tiers in order: every version up to 48 hours old; the newest of each
// calendar hour up to 14 days; of each day up to 90 days; of each ISO week up
// to 365 days; of each month for ever. A time exactly one span old belongs to
// the tier; a future time belongs to every tier. Bucket keys are computed in
// the zone given (the store prunes in UTC). Given times oldest first, the
// survivor of a bucket is its newest time.
#pragma once

#include <vector>

#include "core/history/versions/names.h"

namespace fernwick::versions {

// One flag per time: true for the times that some tier keeps.
std::vector<bool> Retained(const std::vector<SysTime>& times, SysTime now, int zone_offset_seconds);

}  // namespace fernwick::versions
