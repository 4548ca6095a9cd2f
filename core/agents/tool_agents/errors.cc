#include "core/agents/tool_agents/errors.h"

namespace fernwick::aitools {

namespace {
// Every refusal's sentence opens so; no other sentence of the agent runs
// does.
constexpr std::string_view kRefusedOpening = "The agent tried to ";
}  // namespace

std::string DisplayName(std::string_view agent) {
  if (agent == "claude") return "Claude Code";
  if (agent == "codex") return "Codex";
  if (agent == "agy") return "Gemini (agy)";
  return std::string(agent);
}

base::Error AgentError(std::string_view code, std::string message) { return base::Error(std::move(message), code); }

base::Error RefusedError(std::string_view what) {
  return base::Error(fmt::format("{}{}, so it was stopped before it could. Nothing outside the folder was read. "
                                 "Try again; asking about a smaller part of the folder can help.",
                                 kRefusedOpening, what),
                     kEngineFailed);
}

bool IsRefused(const base::Error& e) {
  return e.code() == kEngineFailed && std::string_view(e.message()).starts_with(kRefusedOpening);
}

}  // namespace fernwick::aitools
