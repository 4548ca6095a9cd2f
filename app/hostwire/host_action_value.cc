// An action's move assignment: a table over all the cases, compiled here
// beside the making of one (host_action_make.cc), its comparison
// (host_action_equal.cc) and its end (host_action_end.cc), the units
// building side by side.
#include "app/hostwire/host_action.h"

namespace fernwick::app::hostwire {

HostAction& HostAction::operator=(HostAction&&) noexcept = default;

}  // namespace fernwick::app::hostwire
