// The XDG base folders the desktop adapters read and write:
// $XDG_DATA_HOME (~/.local/share), $XDG_CONFIG_HOME (~/.config) and
// $XDG_DATA_DIRS (/usr/local/share:/usr/share), read at every call.
#pragma once

#include <string>
#include <vector>

namespace fernwick::app::platform {

std::string DataHome();
std::string ConfigHome();
// DataHome first, then every folder of $XDG_DATA_DIRS.
std::vector<std::string> DataDirs();
// DataHome()/applications: where the app's own entries go.
std::string ApplicationsFolder();

}  // namespace fernwick::app::platform
