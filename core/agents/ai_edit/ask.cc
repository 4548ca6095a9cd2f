#include "core/agents/ai_edit/ask.h"

#include "core/agents/ai_edit/engines.h"
#include "core/agents/ai_edit/error.h"
#include "core/agents/clean_env/login_path.h"
#include "lib/base/strings.h"

namespace fernwick::aiedit {

namespace {

std::vector<std::string> EnvOf(const AskOptions& o) { return o.env.empty() ? runner::LoginEnv() : o.env; }

// The engine an ask goes to, and whether its program is found in env.
std::pair<Engine, bool> Chosen(const AskOptions& o, const std::vector<std::string>& env) {
  EngineTable table = ResolveEngines(o.engines);
  std::string name = base::ToLower(o.default_engine);
  if (name.empty()) {
    name = "claude";
    for (std::string_view n : {"claude", "codex", "agy"}) {
      if (LookPathIn(n, env)) {
        name = std::string(n);
        break;
      }
    }
  }
  auto it = table.find(name);
  if (it == table.end()) return {Engine{name, "", "", "", {}}, false};
  Engine e = it->second;
  if (auto m = o.models.find(e.name); m != o.models.end() && !m->second.empty()) e.model = m->second;
  if (auto f = o.efforts.find(e.name); f != o.efforts.end() && !f->second.empty()) e.effort = f->second;
  if (e.adapter == "generic" && !o.allow_generic) return {e, false};
  auto program = EngineProgram(e);
  return {e, program && LookPathIn(*program, env).has_value()};
}

}  // namespace

base::Result<AskAnswer> Ask(const base::Context& ctx, std::string_view, std::string_view message,
                            const std::function<void(std::string_view)>& partial, const AskOptions& o) {
  if (o.mock) {
    if (message.find(kMockHang) != std::string_view::npos) {
      ctx.Wait();
      return base::Fail(ctx.Err().error());
    }
    TRY(ctx.Err());
    std::string answer = std::string(kMockAnswer) + std::string(message);
    if (partial) partial(answer);
    return AskAnswer{std::move(answer), "mock", "mock"};
  }
  auto [engine, found] = Chosen(o, EnvOf(o));
  if (engine.adapter.empty()) {
    return base::Fail(MakeError(kUnknownEngine, fmt::format("unknown agent @{}", engine.name)));
  }
  if (!found) return base::Fail(UnavailableError(engine));
  return base::Fail(NoAdapterError(engine));
}

Readiness AskReady(const AskOptions& o) {
  auto [engine, found] = Chosen(o, EnvOf(o));
  return Readiness{engine.name, found, engine.adapter == "generic"};
}

}  // namespace fernwick::aiedit
