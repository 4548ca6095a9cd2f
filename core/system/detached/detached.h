// Starting a copy of the program that outlives this process.
#pragma once

#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::update {

// The running program's path with symbolic links resolved ("cannot find
// executable path" when the system gives none).
base::Result<std::string> InstallPath();
// The path that launchers (the autostart entry) name for the program at
// install_path: the user's link home/.local/bin/<name> when it leads there
// (an install laid out for self-update), else install_path itself.
std::string LauncherPath(const std::string& install_path, const std::string& home);
// Starts program with args in a session of its own, detached from this
// process (no standard streams); an error when it could not start.
base::Status StartDetached(const std::string& program, const std::vector<std::string>& args);

}  // namespace fernwick::update
