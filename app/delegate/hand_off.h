// The hand-off to a copy of the app that already runs. A running copy owns
// the bundle id on the session bus (the update-now listener's name); the
// folder of the owner's program tells whether it is this very install.
// Files go to it through the core's own command line, which hands them to
// the running core over its single-instance socket.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::app::delegate {

inline constexpr std::string_view kAnotherCopyLine = "Fernwick: another copy of Fernwick runs";

// The program folder of the copy that owns busName, or none (no bus, no
// owner, a folder that cannot be read).
std::optional<std::string> RunningCopyFolder(const std::string& busName);

// Whether two folders are the same once symbolic links are resolved.
bool SameFolder(const std::string& a, const std::string& b);

// Runs corePath with the paths (nothing without paths) and waits at most 5
// seconds for it; what it could not do goes to err.
void HandFiles(const std::string& corePath, const std::vector<std::string>& paths, std::ostream& err);

}  // namespace fernwick::app::delegate
