// fernwick agent status|done: an outside agent's report on the turn it
// works on, posted to the running core's agent lane with the agent token.
//
// The token goes only to a listener that runs under this account: any local
// account could listen on the settings' port while the core is stopped, keep
// the token and write every document through the lane with it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::client {

struct AgentTarget {
  int port = 0;
  std::string token;
};

// The running core's port (from config.json) and the agent token, from the
// configuration folder config_dir.
base::Result<AgentTarget> FindAgentTarget(const std::string& config_dir);

// Runs "agent" with args (after the word); its exit code: 0 accepted, 1 a
// usage error or a malformed turn id, 2 any other failure.
int RunAgent(const std::string& config_dir, const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// Runs args when args[0] is "agent".
std::optional<int> AgentDispatch(const std::vector<std::string>& args);

}  // namespace fernwick::client
