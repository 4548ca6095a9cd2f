// The way back from the shell API's form of an action: a dotted type and
// its named arguments, as a screen writes them, to the HostAction that
// sends exactly that request. wire(actionFromWire(t, a)) is the request t
// with a, for every request that wire() can make.
//
// Arguments are checked as wire() writes them: a text, a switch, a whole
// number, a list of texts or an offline policy object, each of the right
// JSON type; a switch that travels only when true may be missing (false);
// an argument the type does not take, a missing one it needs, an unknown
// type and the three cases that never reach the core fail with an error
// starting "hostwire: ".
#pragma once

#include <string_view>

#include "app/hostwire/host_action.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::app::hostwire {

base::Result<HostAction> actionFromWire(std::string_view type, const json::Object& args);

}  // namespace fernwick::app::hostwire
