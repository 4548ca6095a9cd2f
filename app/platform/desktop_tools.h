// The desktop's own command-line tools (xdg-mime, update-mime-database,
// update-desktop-database, gio), run with a fixed argument list, never
// through a shell, with a time limit and bounded output.
#pragma once

#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::app::platform {

// Runs argv to its end; its standard output with surrounding white space
// trimmed. A missing tool, a time-out or a non-zero exit is an error
// "platform: <tool>: ..." with what the tool wrote to standard error.
base::Result<std::string> RunDesktopTool(const std::vector<std::string>& argv);

}  // namespace fernwick::app::platform
