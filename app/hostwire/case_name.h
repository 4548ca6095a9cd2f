// The name of a HostAction's case, as the type spells it ("setServed",
// "openDocument"): for logs and for keys that tell actions apart.
#pragma once

#include <string_view>

#include "app/hostwire/host_action.h"

namespace fernwick::app::hostwire {

std::string_view caseName(const HostAction& action);

}  // namespace fernwick::app::hostwire
