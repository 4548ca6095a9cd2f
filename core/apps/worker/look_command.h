// Finding the program of a command run: along the PATH of the command's own
// environment, never the worker's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fernwick::appworker {

// The executable file for name: a name with '/' is taken as it is when
// absolute, else relative to dir; any other is searched along the last
// PATH entry of env (a relative element is taken under dir, an empty one
// is dir itself). An executable file is a regular file, links followed,
// with one of its execute bits set. nullopt when there is none.
std::optional<std::string> LookCommand(const std::string& name, const std::string& dir,
                                       const std::vector<std::string>& env);

}  // namespace fernwick::appworker
