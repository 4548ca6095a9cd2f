// Finding the agent programs on the login PATH, the PATH they run with and
// their version probe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aitools {

// The value of the first entry KEY=... of env; empty when none.
std::string EnvValue(const std::vector<std::string>& env, std::string_view key);
// The first absolute PATH entry of env holding name as a regular file with
// an execute bit, links resolved.
std::optional<std::string> FindProgram(std::string_view name, const std::vector<std::string>& env);
// The program's folder, node's folder when node is on the login PATH, then
// /usr/bin and /bin.
std::string AgentPath(const std::string& program, const std::vector<std::string>& login_env);
// "<program> --version" in a clean environment under home, 15 s at most:
// the first non-blank line of its output, 1 to 200 bytes.
base::Result<std::string> ProbeVersion(const base::Context& ctx, const std::string& program,
                                       const std::vector<std::string>& login_env, const std::string& home);

}  // namespace fernwick::aitools
