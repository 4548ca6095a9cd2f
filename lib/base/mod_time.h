// Setting a file's modification time, for code that judges files by it
// (and its tests).
#pragma once

#include <chrono>
#include <string>

#include "lib/base/error.h"

namespace base {

// Sets the modification time of path (following symlinks).
Status SetModTime(const std::string& path, std::chrono::system_clock::time_point t);

}  // namespace base
