// An action's comparison: a table over all the cases, compiled here alone
// (its move assignment is in host_action_value.cc).
#include "app/hostwire/host_action.h"

namespace fernwick::app::hostwire {

bool HostAction::operator==(const HostAction& other) const { return value == other.value; }

}  // namespace fernwick::app::hostwire
