// The coding agents' stand-ins (tests/fake_agents) where the core looks for
// installed agents: on the PATH its login shell gives.
#pragma once

#include <string>
#include <vector>

#include "tests/host/host_process.h"

namespace fernwick::testing {

// Links the named stand-ins ("claude", "codex", "agy", "mytool") into
// root/agent-bin, writes script there as their script.json, and has hosts
// started in folders ask a login shell ($SHELL) whose PATH is that folder,
// /usr/bin and /bin. Gives the folder, where the stand-ins log their calls
// (calls.jsonl).
std::string PutAgentsOnLoginPath(HostFolders& folders, const std::vector<std::string>& agents,
                                 const std::string& script = "{}");

}  // namespace fernwick::testing
