// The host behind the agent lane, over the running core's documents.
//
// An agent reaches the open single files, the documents (".html" and
// ".fernwick" files, any letter case) of the served folders that are
// serving, and those of the trusted folders; names beginning with "." and
// links are never listed. A folder both served and trusted is listed once,
// as served. Operations go to document access; its refusals become the
// lane's.
#pragma once

#include <memory>
#include <string>

#include "core/agents/lane/lane.h"
#include "core/program/app_state/app.h"
#include "core/program/doc_access/access_types.h"
#include "core/program/sites/owner.h"
#include "lib/http/handler.h"

namespace fernwick::flows {

// The lane's host over a.
std::shared_ptr<agentlane::Host> NewAgentHost(hoststate::App& a);

// The lane's handler for a: built by the first call with the port and agent
// token of that moment, then the same.
const http::Handler& AgentLane(hoststate::App& a);

// The document record of path (kind "" when no owner could be resolved).
agentlane::Document AgentDocument(hoststate::App& a, const std::string& path);
// The same with path's owner found already.
agentlane::Document AgentDocument(hoststate::App& a, const std::string& path, const Owner& owner);

// The lane's failure for a document access refusal.
agentlane::Error AgentError(const access::Error& e);

}  // namespace fernwick::flows
