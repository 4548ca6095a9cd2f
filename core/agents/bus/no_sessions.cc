#include "core/agents/bus/adapters.h"

namespace fernwick::wire {

AgentSessions NoAgentSessions() {
  AgentSessions s;
  s.offered = [](const std::string&) { return false; };
  s.list = [](const base::Context&, const std::string&) -> base::Result<std::string> {
    return std::string(kNoSessionsList);
  };
  s.run_turn = [](const base::Context&, const SessionTurnRequest&,
                  const std::function<void(const std::string&)>&) -> base::Result<SessionTurnResult> {
    return base::Fail(std::string(kNoAgentSessions));
  };
  s.undo = [](const base::Context&, const std::string&, const std::string&) -> base::Status {
    return base::Fail(std::string(kNoAgentSessions));
  };
  return s;
}

}  // namespace fernwick::wire
