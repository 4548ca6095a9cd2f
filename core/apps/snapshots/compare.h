// The comparison of an app's prior code snapshot with its current one,
// shown to the person before they accept new code: the powers added and
// removed, how many code parts changed of each kind (a changed part counts
// once), whether only the values of existing handler attributes changed,
// and the line diff of the parts (at most 400 lines).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/apps/snapshots/snapshot.h"
#include "core/shared/app_records/records.h"

namespace fernwick::pageapps {

inline constexpr size_t kMaxChangeDiffLines = 400;

// Without a prior snapshot (has_prior false) the change has "noBefore",
// no counts and no diff; the powers are compared either way. held is
// copied into the change.
Change Compare(const Snapshot& prior, bool has_prior, const Snapshot& current, const std::vector<std::string>& held);

}  // namespace fernwick::pageapps
