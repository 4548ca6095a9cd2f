// Claude Code held to the folder: its restricted mode, a fixed tool list,
// no MCP servers, no settings of the person's, dot files denied at "read",
// its scratch folder as its home and the sign-in token in its environment.
// Also the probe for --restricted and the run that renews its sign-in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/agents/tool_agents/agent_call.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aitools {

// "Read", "Grep", "Glob", and at "change" also "Edit", "Write".
std::vector<std::string> ClaudeTools(std::string_view level);
std::vector<std::string> ClaudeArgs(std::string_view level, std::string_view model, std::string_view schema);
base::Result<std::vector<std::string>> ClaudeEnv(const std::string& scratch, const std::string& path,
                                                 const std::string& token);
base::Result<bool> ClaudeHasRestricted(const base::Context& ctx, const std::string& program,
                                       const std::vector<std::string>& login_env, const std::string& home);
// The sign-in refused with status 401 gives the code kSignInRefusedCode.
base::Result<AgentReply> RunClaude(const base::Context& ctx, const std::string& program,
                                   const std::vector<std::string>& login_env, const std::string& token,
                                   const AgentCall& call);
base::Status RenewClaude(const base::Context& ctx, const std::string& program,
                         const std::vector<std::string>& login_env, const std::string& home,
                         const std::string& scratch);

}  // namespace fernwick::aitools
