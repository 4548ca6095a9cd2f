// agy held to the folder: a copy of the folder (its view, without dot
// entries) in the call's scratch folder, settings that allow reading the
// view alone and deny every other tool, and the prompt on its command line
// (visible to other accounts in /proc unless /proc is mounted hidepid=2),
// hence its limit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/agents/tool_agents/agent_call.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aitools {

// The prompt limit of agy on Linux, in bytes.
inline constexpr size_t kAgyPromptLimit = 122880;

std::string AgySettings(std::string_view view);
std::vector<std::string> AgyArgs(std::string_view view, std::string_view prompt, std::string_view model,
                                 std::string_view schema);
base::Result<AgentReply> RunAgy(const base::Context& ctx, const std::string& program,
                                const std::vector<std::string>& login_env, const std::string& home,
                                const AgentCall& call);

}  // namespace fernwick::aitools
