// An action's end: a table over all the cases, compiled here alone (it is made
// in host_action_make.cc, assigned in host_action_value.cc and compared in
// host_action_equal.cc).
#include "app/hostwire/host_action.h"

namespace fernwick::app::hostwire {

HostAction::~HostAction() = default;

}  // namespace fernwick::app::hostwire
