// An action's move assignment and comparison: tables over all the cases,
// compiled here beside the making of one (host_action_make.cc) and its end
// (host_action_end.cc), the units building side by side.
#include "app/hostwire/host_action.h"

namespace fernwick::app::hostwire {

HostAction& HostAction::operator=(HostAction&&) noexcept = default;
bool HostAction::operator==(const HostAction& other) const { return value == other.value; }

}  // namespace fernwick::app::hostwire
