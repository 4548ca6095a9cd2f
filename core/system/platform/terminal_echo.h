// Turning a terminal's echo off while a secret is typed, and on again.
#pragma once

#include "lib/base/error.h"

namespace fernwick::platform {

// Sets or clears the echo of the terminal open at fd; fails when fd is not
// a terminal.
base::Status SetEcho(int fd, bool on);

}  // namespace fernwick::platform
