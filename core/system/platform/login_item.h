// Starting the core at login: the XDG autostart entry
// "~/.config/autostart/fernwick.desktop" (under $XDG_CONFIG_HOME when set).
// It only ever names an installed program: one inside a build folder
// changes with every build and goes with the checkout.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::platform {

// The code of a login item refused for a program in a build folder.
inline constexpr std::string_view kInBuildFolder = "in-build-folder";

// The build folder that holds executable: the nearest folder above it with
// a CMakeCache.txt; "" for a program that lives outside any.
std::string BuildFolderOf(const std::string& executable);
// Writes (on) or removes (off) the login item for the executable at path.
// Turning it on for a program in a build folder fails (kInBuildFolder) and
// writes nothing.
base::Status SetLoginItem(bool on, const std::string& executable);
// The login item's path.
base::Result<std::string> LoginItemPath();
// The entry's text for executable.
std::string LoginItemText(const std::string& executable);

}  // namespace fernwick::platform
