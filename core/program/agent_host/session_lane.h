// The agent lane's side of agent sessions: links made, found and removed
// by agents (only for files that are the person's own, in no shared
// folder and no installed app), the agent's turn reports, and lane writes
// told to the running turn of their file.
#pragma once

#include <memory>
#include <string>

#include "core/agents/lane/links.h"
#include "core/program/app_state/app.h"

namespace fernwick::flows {

agentlane::Outcome<agentlane::SessionBinding> PutLaneBinding(hoststate::App& a, const base::Context& ctx,
                                                             const agentlane::SessionBinding& b);
agentlane::Outcome<std::pair<agentlane::SessionBinding, bool>> GetLaneBinding(hoststate::App& a,
                                                                              const base::Context& ctx,
                                                                              const std::string& path);
agentlane::Outcome<bool> DeleteLaneBinding(hoststate::App& a, const base::Context& ctx, const std::string& id);
agentlane::Outcome<bool> ReportLaneTurn(hoststate::App& a, const base::Context& ctx, const std::string& turn_id,
                                        const std::string& text, bool done);

// access, with every write that changed the file told to the file's turn.
std::shared_ptr<agentlane::Access> TurnNoticingAccess(hoststate::App& a, std::string path,
                                                      std::shared_ptr<agentlane::Access> access);

}  // namespace fernwick::flows
