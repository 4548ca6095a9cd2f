// Agent sessions for pages: whether a page may offer them, the sessions it
// may send to (with the one its file is linked to), one edit turn (the
// current version kept, the request written under "agent/turns", a short
// message delivered to the session, then a wait until the agent edited
// the file and the settle window passed, or it reported done), the undo of
// a finished turn for an hour, and the running turns for the shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/agents/turns/manager.h"
#include "core/pages/site/hooks.h"
#include "core/program/agent_host/session_hub.h"
#include "core/program/app_state/app.h"
#include "lib/base/context.h"
#include "lib/json/value.h"

namespace fernwick::flows {

bool AgentSessionsOffered(hoststate::App& a, const std::string& path);
// {"enabled","bound","sessions"}; never fails (a refusal lists nothing).
json::Value ListAgentSessions(hoststate::App& a, const base::Context& ctx, const std::string& path,
                              const std::string& root, const std::string& document_url);
// Blocks until the turn ends; the error texts are for the page.
base::Result<server::SessionTurnResult> RunAgentSessionTurn(hoststate::App& a, const base::Context& ctx,
                                                            const std::function<void(const std::string&)>& status,
                                                            const server::SessionTurnRequest& req);
base::Status UndoAgentSessionTurn(hoststate::App& a, const base::Context& ctx, const std::string& path,
                                  const std::string& turn_id);
std::vector<agentturns::RunningTurn> RunningAgentTurns(hoststate::App& a);
bool StopAgentTurn(hoststate::App& a, const std::string& turn_id);

// Sets a.fill_agent_hooks: every site's server gets the agent session hooks.
void InstallAgentSessions(hoststate::App& a);

}  // namespace fernwick::flows
