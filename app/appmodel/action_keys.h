// The key under which an action runs in the app model: at most one action
// runs under a key at a time.
//
// An action of a switch, a setting or the sync connection has a slot key
// ("folder.served.<id>", "prefs.aiEditing", "sync.connect", ...), which any
// wish for that switch shares, whatever its position. Every other action is
// keyed by the whole action: its case name, a space, and its wire request as
// compact JSON with sorted keys (plus the name a trustFolder carries, which
// the wire leaves out), so equal actions give equal keys and actions that
// differ in any argument give different ones.
#pragma once

#include <optional>
#include <string>

#include "app/hostwire/host_action.h"

namespace fernwick::app::appmodel {

// The slot key of action, or none.
std::optional<std::string> slot(const hostwire::HostAction& action);
// The slot key, else the text form of the whole action.
std::string actionKey(const hostwire::HostAction& action);

}  // namespace fernwick::app::appmodel
