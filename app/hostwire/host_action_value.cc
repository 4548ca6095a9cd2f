// An action's copy, move, end and comparison: each a table over all the
// cases, compiled here alone (beside the wire table of host_action.cc, the
// two units build side by side).
#include "app/hostwire/host_action.h"

namespace fernwick::app::hostwire {

HostAction::HostAction(const HostAction&) = default;
HostAction::HostAction(HostAction&&) noexcept = default;
// A copy moved in: the copy and the move are the tables below, and a third
// table of its own took this unit as long as those two.
HostAction& HostAction::operator=(const HostAction& other) {
  if (this != &other) *this = HostAction(other);
  return *this;
}
HostAction& HostAction::operator=(HostAction&&) noexcept = default;
HostAction::~HostAction() = default;
bool HostAction::operator==(const HostAction& other) const { return value == other.value; }

}  // namespace fernwick::app::hostwire
