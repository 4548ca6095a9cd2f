#include "core/program/front/served_wire_policy.h"

#include "core/agents/ai_tools/carries_ai.h"
#include "core/carried/page_runtime/tool_prompts.h"
#include "core/pages/programs/session_turns.h"
#include "core/system/config/config.h"
#include "core/program/sites/ai_edit.h"
#include "core/program/sites/sites.h"
#include "core/program/agent_host/session_hub.h"
#include "core/program/agent_host/session_turns.h"
#include "lib/json/writer.h"

namespace fernwick::host {

wire::Policy ServedWirePolicy(hoststate::App& a) {
  wire::Policy p;
  p.ai_edit_offered = [] { return true; };
  p.ai_edit_for = [&a](const std::string& path) { return flows::AIEditFor(a, path); };
  p.ai_edit_files = [&a](const std::string& path) { return flows::AIEditFiles(a, path); };
  p.ask_ai_edit = [&a](const std::string& path) { flows::AskAIEdit(a, path); };
  p.note_ai_edit_result = [&a](const std::string& path, const std::string& el, const std::string& tag,
                               const std::string& html) { flows::NoteAIEditResult(a, path, el, tag, html); };
  p.note_document_saved = [&a](const std::string& path, std::string_view bytes) {
    flows::DocumentSaved(a, path, bytes);
    flows::NoteAgentTabSave(a, path, bytes);
  };
  p.ai_edit_engines = [&a] { return flows::AIEditEngines(a); };
  p.ai_edit_models = [&a] { return a.rt->cfg->AIEditModels(); };
  p.ai_edit_efforts = [&a] { return a.rt->cfg->AIEditEfforts(); };
  p.note_retired_helper = [&a] { flows::NoteRetiredHelperAsked(a); };
  p.html_carries_ai = [](std::string_view html) { return aitools::HTMLCarriesAI(html); };
  p.page_tool_prompt = [] { return wispruntime::ReadPageToolPrompts(); };
  p.relay_blocked_document = [&a](const std::string& path) {
    return flows::IsSessionBound(a, path) || (a.service_caller_active && a.service_caller_active(path));
  };
  p.sessions.offered = [&a](const std::string& path) { return flows::AgentSessionsOffered(a, path); };
  p.sessions.list = [&a](const base::Context& ctx, const std::string& path) -> base::Result<std::string> {
    return json::Write(flows::ListAgentSessions(a, ctx, path, "", ""));
  };
  p.sessions.run_turn = [&a](const base::Context& ctx, const wire::SessionTurnRequest& req,
                             const std::function<void(const std::string&)>& status)
      -> base::Result<wire::SessionTurnResult> {
    return server::programs::WireTurnResult(
        TRY(flows::RunAgentSessionTurn(a, ctx, status, server::programs::SiteTurnRequest(req))));
  };
  p.sessions.undo = [&a](const base::Context& ctx, const std::string& path, const std::string& turn) {
    return flows::UndoAgentSessionTurn(a, ctx, path, turn);
  };
  return p;
}

}  // namespace fernwick::host
