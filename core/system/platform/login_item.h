// Starting the core at login: the XDG autostart entry
// "~/.config/autostart/fernwick.desktop" (under $XDG_CONFIG_HOME when set).
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::platform {

// Writes (on) or removes (off) the login item for the executable at path.
base::Status SetLoginItem(bool on, const std::string& executable);
// The login item's path.
base::Result<std::string> LoginItemPath();
// The entry's text for executable.
std::string LoginItemText(const std::string& executable);

}  // namespace fernwick::platform
