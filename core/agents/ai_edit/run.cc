#include "core/agents/ai_edit/run.h"

#include <array>

#include "core/agents/ai_edit/adapters.h"
#include "core/agents/ai_edit/engines.h"
#include "core/agents/ai_edit/error.h"
#include "core/agents/clean_env/login_path.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"

namespace fernwick::aiedit {

namespace {

void Tell(const Options& o, const std::string& text) {
  if (o.status) o.status(text);
}

void ApplyOverrides(Engine& e, const Options& o) {
  if (auto m = o.models.find(e.name); m != o.models.end() && !m->second.empty()) e.model = m->second;
  if (auto f = o.efforts.find(e.name); f != o.efforts.end() && !f->second.empty()) e.effort = f->second;
}

// The first of claude, codex and agy installed for the login shell, else claude.
std::string FirstInstalled() {
  auto env = runner::LoginEnv();
  for (std::string_view n : {"claude", "codex", "agy"}) {
    if (LookPathIn(n, env)) return std::string(n);
  }
  return "claude";
}

std::vector<std::string_view> SubstitutesFor(std::string_view wanted) {
  if (wanted == "agy") return {"claude", "codex"};
  if (wanted == "codex") return {"claude", "agy"};
  if (wanted == "claude" || wanted == "fable") return {"codex", "agy"};
  return {};
}

}  // namespace

base::Result<Result> Finish(Result r) {
  if (r.stop_reason == "end_turn") return r;
  if (r.stop_reason == "refusal") return base::Fail(MakeError(kDeclined, "the model declined this request"));
  return base::Fail(MakeError(kIncomplete, fmt::format("reply incomplete ({}), not applied", r.stop_reason)));
}

base::Result<Result> Run(const base::Context& ctx, const DeltaFn& delta, const Payload& p, const Options& o) {
  if (p.element_html.empty() || p.comment.empty()) {
    return base::Fail(MakeError(kInvalidRequest, std::string(kMalformedRequest)));
  }
  // Engine choice.
  EngineTable table = ResolveEngines(o.engines);
  std::string default_name = base::ToLower(o.default_engine);
  if (default_name.empty()) default_name = FirstInstalled();
  auto def = table.find(default_name);
  if (def == table.end()) {
    std::string quoted;
    json::AppendQuoted(&quoted, default_name, json::Style::kGo, false);
    return base::Fail(MakeError(kUnknownEngine, fmt::format("default engine {} is not configured", quoted)));
  }
  Route route = TRY(RouteEngine(p.comment, table, def->second));
  Engine engine = route.engine;
  ApplyOverrides(engine, o);

  std::string document;
  if (p.page) {
    auto bytes = base::ReadFile(o.file);
    if (!bytes) return base::Fail(MakeError(kInvalidRequest, "cannot read the document"));
    document = std::move(*bytes);
  }
  auto blocks = TRY(ResolveContext(p.context_refs, o.base_dir, o.internal, o.context_files));
  std::string turn = BuildUserPrompt(route.request, blocks, document, p);

  if (o.mock) {
    Tell(o, "Editing with " + EngineLabel(engine.name));
    Result r = TRY(MockStream(ctx, route.request, engine.model.empty() ? engine.name : engine.model, delta, p));
    return Finish(std::move(r));
  }

  std::string program = TRY(EngineProgram(engine));
  bool own_env = !o.env.empty();
  std::vector<std::string> env = own_env ? o.env : runner::LoginEnv();
  auto found = LookPathIn(program, env);
  if (!found && !own_env) {
    env = runner::RefreshLoginEnv();
    found = LookPathIn(program, env);
  }
  const AdapterRun run{o.base_dir, o.context_files};
  auto drive = [&](const Engine& chosen, const std::string& path) -> base::Result<Result> {
    Result r = TRY(RunAdapter(ctx, chosen, path, turn, run, env, delta));
    return Finish(std::move(r));
  };
  if (found) {
    Tell(o, "Editing with " + EngineLabel(engine.name));
    return drive(engine, *found);
  }
  if (route.routed) return base::Fail(UnavailableError(engine));
  auto subs = SubstitutesFor(default_name);
  if (engine.adapter == "generic" || subs.empty()) return base::Fail(UnavailableError(engine));
  for (auto name : subs) {
    Engine sub = table.at(std::string(name));
    auto prog = EngineProgram(sub);
    if (!prog) continue;
    auto path = LookPathIn(*prog, env);
    if (!path) continue;
    ApplyOverrides(sub, o);
    Tell(o, fmt::format("{} isn't installed, editing with {}", ProgramLabel(engine), EngineLabel(sub.name)));
    return drive(sub, *path);
  }
  return base::Fail(MakeError(kEngineUnavailable,
                              "None of Claude Code, Codex, or Gemini (agy) is installed. Install one and sign in."));
}

}  // namespace fernwick::aiedit
