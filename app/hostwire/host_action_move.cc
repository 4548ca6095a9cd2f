// An action's move and its end: tables over all the cases, compiled here
// beside the copy (host_action_copy.cc) and the move assignment and
// comparison (host_action_value.cc).
#include "app/hostwire/host_action.h"

namespace fernwick::app::hostwire {

HostAction::HostAction(HostAction&&) noexcept = default;
HostAction::~HostAction() = default;

}  // namespace fernwick::app::hostwire
