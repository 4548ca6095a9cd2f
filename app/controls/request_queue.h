// The order in which the request window walks through the waiting
// questions, its "2 of 3" counter, and the question that has just asked for
// the person's attention again. Pure functions of the snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/host_snapshot.h"

namespace fernwick::app::controls {

namespace RequestQueue {
// The waiting items of kind programRequest, in the snapshot's order.
std::vector<model::WaitingItem> items(const model::HostSnapshot& snapshot);
// The first of items whose id is not itemID.
std::optional<model::WaitingItem> next(std::string_view itemID, const model::HostSnapshot& snapshot);
// (1 + the index of the first item with itemID, or 1 when none has it; the
// number of items).
std::pair<int64_t, int64_t> position(std::string_view itemID, const model::HostSnapshot& snapshot);
// "2 of 3"; none below two items.
std::optional<std::string> counter(int64_t position, int64_t total);
}  // namespace RequestQueue

namespace RequestAttention {
// The first question of now whose attention count (absent as 0) is above
// its count in before (0 for a question before did not hold).
std::optional<model::ProgramRequest> raised(const model::HostSnapshot& before, const model::HostSnapshot& now);
}  // namespace RequestAttention

}  // namespace fernwick::app::controls
