// fernwick wire: talk to one open HTML file's page helper bus from a
// terminal. `where` prints the origin serving it, `listen` prints its
// frames, `send` posts one frame, `serve` (wire_serve.h) handles its
// requests. The command finds the site over loopback HTTP, never through
// the single-instance socket, and ends with its own exit codes 0 to 8.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/program/cli/wire_env.h"

namespace fernwick::client {

// Runs the wire command when args[0] is "wire": its exit code.
std::optional<int> WireDispatch(const std::vector<std::string>& args);

// The command on the arguments after "wire", in env.
int RunWire(const WireEnv& env, const std::vector<std::string>& args);

}  // namespace fernwick::client
