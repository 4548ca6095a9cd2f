// An action's copy: a table over all the cases, compiled here alone (the
// move, the end and the comparison are host_action_value.cc's and
// host_action_move.cc's; each table takes a unit several seconds, so the
// units build side by side).
#include "app/hostwire/host_action.h"

namespace fernwick::app::hostwire {

HostAction::HostAction(const HostAction&) = default;
// A copy moved in: the copy and the move are tables of their own, and a
// third table for this took as long as those two.
HostAction& HostAction::operator=(const HostAction& other) {
  if (this != &other) *this = HostAction(other);
  return *this;
}

}  // namespace fernwick::app::hostwire
