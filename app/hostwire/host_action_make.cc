// An action made from a case, copied or moved: each takes its case's half of
// the tables (host_action_cases.h). The end is host_action_end.cc's, the
// move assignment host_action_value.cc's and the comparison
// host_action_equal.cc's.
#include <cstdlib>
#include <type_traits>

#include "app/hostwire/host_action_cases.h"

namespace fernwick::app::hostwire {

// Every case moves without throwing, and a copy assignment copies before it
// moves in, so an action always holds a case.
static_assert(std::is_nothrow_move_constructible_v<HostAction::Case>);
static_assert(std::is_nothrow_move_assignable_v<HostAction::Case>);

HostAction::HostAction(Placed placed)
    : value(placed.index < cases::kLateFrom ? cases::PlaceEarly(placed.index, placed.c)
                                            : cases::PlaceLate(placed.index, placed.c)) {}

HostAction::HostAction(const HostAction& other)
    : value([&other] {
        if (other.value.valueless_by_exception()) std::abort();
        return other.tag() < cases::kLateFrom ? cases::CopyEarly(other.value) : cases::CopyLate(other.value);
      }()) {}

HostAction::HostAction(HostAction&& other) noexcept
    : value([&other] {
        if (other.value.valueless_by_exception()) std::abort();
        return other.tag() < cases::kLateFrom ? cases::MoveEarly(other.value) : cases::MoveLate(other.value);
      }()) {}

// A copy moved in: a table of its own for this took as long as the copy.
HostAction& HostAction::operator=(const HostAction& other) {
  if (this != &other) *this = HostAction(other);
  return *this;
}

}  // namespace fernwick::app::hostwire
