// Codex held to reading the folder: a private CODEX_HOME in the call's
// scratch folder with a permissions configuration that reads the folder
// only (dot files not at all) and no network, a copy of the person's
// sign-in, and the renewed sign-in copied back unless the person's own
// file changed meanwhile.
#pragma once

#include <string>
#include <vector>

#include "core/agents/tool_agents/agent_call.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aitools {

base::Result<AgentReply> RunCodex(const base::Context& ctx, const std::string& program,
                                  const std::vector<std::string>& login_env, const std::string& home,
                                  const AgentCall& call);
// Copies the renewed sign-in at copy over home's .codex/auth.json when it
// changed, is a JSON object, and the person's file still holds before.
void WriteBackCodexAuth(const std::string& home, const std::string& before, const std::string& copy);

}  // namespace fernwick::aitools
