// Where the app finds the core program: the fernwick executable in the same
// folder as the app's own executable.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::app::hostclient {

// The path of the fernwick executable beside the running program (read from
// /proc/self/exe); an error ("hostclient: ...") when that link cannot be read.
base::Result<std::string> CorePathBesideApp();

}  // namespace fernwick::app::hostclient
