#include "core/agents/ai_edit/agent_choice.h"

#include "core/agents/ai_edit/error.h"
#include "core/agents/clean_env/login_path.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"

namespace fernwick::aiedit {

namespace {

std::vector<std::string_view> Substitutes(std::string_view wanted) {
  if (wanted == "claude" || wanted == "fable") return {"codex", "agy"};
  if (wanted == "codex") return {"claude", "agy"};
  if (wanted == "agy") return {"claude", "codex"};
  return {};
}

std::string Lowered(std::string_view name) {
  std::string n = base::ToLower(name);
  return n.empty() ? "claude" : n;
}

}  // namespace

base::Result<Engine> EngineNamed(std::string_view name, const CustomEngines& custom) {
  EngineTable table = ResolveEngines(custom);
  auto it = table.find(Lowered(name));
  if (it == table.end()) {
    return base::Fail(
        MakeError(kUnknownEngine, "default engine " + json::Quoted(Lowered(name)) + " is not configured"));
  }
  return it->second;
}

base::Result<Agent> ChooseAgent(std::string_view name, const CustomEngines& custom, std::vector<std::string> env,
                                bool substitutes, const SubstituteFn& substituted) {
  Engine engine = TRY(EngineNamed(name, custom));
  const std::string program = TRY(EngineProgram(engine));
  const bool given = !env.empty();
  if (!given) env = runner::LoginEnv();
  auto path = LookPathIn(program, env);
  if (!path && !given) {
    env = runner::RefreshLoginEnv();
    path = LookPathIn(program, env);
  }
  if (path) return Agent{std::move(*path), std::move(env), std::move(engine)};
  auto subs = Substitutes(Lowered(name));
  if (!substitutes || subs.empty()) return base::Fail(UnavailableError(engine));
  EngineTable table = ResolveEngines(custom);
  for (std::string_view sub : subs) {
    const Engine& candidate = table.at(std::string(sub));
    auto p = LookPathIn(TRY(EngineProgram(candidate)), env);
    if (!p) continue;
    if (substituted) substituted(engine, candidate);
    return Agent{std::move(*p), std::move(env), candidate};
  }
  return base::Fail(
      MakeError(kEngineUnavailable, "None of Claude Code, Codex, or Gemini (agy) is installed. Install one and sign in."));
}

}  // namespace fernwick::aiedit
