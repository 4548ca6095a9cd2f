#include "core/host/served_wire_policy.h"

#include <string_view>

#include "core/config/config.h"
#include "core/flows/ai_edit.h"

namespace fernwick::host {

namespace {

constexpr std::string_view kNoAgentSessions = "this host runs no agent sessions";
constexpr std::string_view kNoSessionsList = R"({"bound":null,"enabled":false,"sessions":[]})";

wire::AgentSessions NoAgentSessions() {
  wire::AgentSessions s;
  s.offered = [](const std::string&) { return false; };
  s.list = [](const base::Context&, const std::string&) -> base::Result<std::string> {
    return std::string(kNoSessionsList);
  };
  s.run_turn = [](const base::Context&, const wire::SessionTurnRequest&,
                  const std::function<void(const std::string&)>&) -> base::Result<wire::SessionTurnResult> {
    return base::Fail(std::string(kNoAgentSessions));
  };
  s.undo = [](const base::Context&, const std::string&, const std::string&) -> base::Status {
    return base::Fail(std::string(kNoAgentSessions));
  };
  return s;
}

}  // namespace

wire::Policy ServedWirePolicy(hoststate::App& a) {
  wire::Policy p;
  p.ai_edit_offered = [] { return true; };
  p.ai_edit_for = [&a](const std::string& path) { return flows::AIEditFor(a, path); };
  p.ai_edit_files = [&a](const std::string& path) { return flows::AIEditFiles(a, path); };
  p.ai_edit_engines = [&a] { return flows::AIEditEngines(a); };
  p.ai_edit_models = [&a] { return a.rt->cfg->AIEditModels(); };
  p.ai_edit_efforts = [&a] { return a.rt->cfg->AIEditEfforts(); };
  p.note_retired_helper = [&a] {
    if (a.rt->cfg->RetiredProgramUsed()) return;
    a.rt->cfg->SetRetiredProgramUsed();
    hoststate::SaveConfig(a, "a retired helper was asked for");
  };
  p.sessions = NoAgentSessions();
  return p;
}

}  // namespace fernwick::host
