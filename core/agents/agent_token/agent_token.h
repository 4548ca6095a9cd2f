// The agent lane's bearer token, kept in "agent-token" in the configuration
// folder: 64 lower-case hexadecimal digits, mode 0600.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::host {

struct AgentToken {
  std::string token;
  std::string file;
};

// Reads the token in dir, or makes and writes a new one when the file is
// missing or does not hold a token.
base::Result<AgentToken> LoadAgentToken(const std::string& dir);

}  // namespace fernwick::host
