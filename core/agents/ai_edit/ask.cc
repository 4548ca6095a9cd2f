#include "core/agents/ai_edit/ask.h"

#include "core/agents/ai_edit/adapters.h"
#include "core/agents/ai_edit/child.h"
#include "core/agents/ai_edit/editing_tools.h"
#include "core/agents/ai_edit/engines.h"
#include "core/agents/ai_edit/run.h"
#include "core/agents/ai_edit/error.h"
#include "core/agents/clean_env/login_path.h"
#include "lib/base/file_util.h"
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

// One question to Claude Code: the system text from a file of its own and
// hooks off, no tools, and the person's CLAUDE.md files left out.
base::Result<Result> AskClaude(const base::Context& ctx, const std::string& program, std::string_view system,
                               std::string_view question, const DeltaFn& delta, const Engine& e,
                               std::vector<std::string> env) {
  RunFolder dir = TRY(RunFolder::Make("fernwick-ask-claude-"));
  const std::string system_file = dir.path() + "/system.md";
  const std::string settings = dir.path() + "/settings.json";
  constexpr std::string_view kNoHooks = R"({"disableAllHooks":true})";
  for (auto [path, text] : {std::pair{system_file, system}, std::pair{settings, kNoHooks}}) {
    if (auto st = base::WriteFile(path, text, 0600); !st) {
      return base::Fail(MakeError(kEngineFailed, st.error().message()));
    }
  }
  std::vector<std::string> argv = {program, "-p", "--model", e.model, "--system-prompt-file", system_file,
                                   "--tools", "", "--strict-mcp-config", "--no-session-persistence",
                                   "--max-turns", "1", "--output-format", "stream-json",
                                   "--include-partial-messages", "--verbose", "--settings", settings};
  for (const auto& level : EffortsByTool("claude")) {
    if (level != e.effort) continue;
    argv.push_back("--effort");
    argv.push_back(e.effort);
  }
  std::erase_if(env, [](const std::string& entry) {
    return base::EqualFold(std::string_view(entry).substr(0, entry.find('=')), "CLAUDE_CODE_DISABLE_CLAUDE_MDS");
  });
  env.push_back("CLAUDE_CODE_DISABLE_CLAUDE_MDS=1");
  env.push_back("CLAUDE_CODE_SAFE_MODE=1");
  return RunClaude(ctx, std::move(argv), std::string(question), delta, e, std::move(env));
}

}  // namespace

base::Result<AskAnswer> Ask(const base::Context& ctx, std::string_view system, std::string_view message,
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
  std::vector<std::string> env = EnvOf(o);
  auto [engine, found] = Chosen(o, env);
  if (engine.adapter.empty()) {
    return base::Fail(MakeError(kUnknownEngine, fmt::format("unknown agent @{}", engine.name)));
  }
  if (engine.adapter == "generic" && !o.allow_generic) {
    return base::Fail(MakeError(kEngineUnsupported, "Ask AI uses Claude Code, Codex or Gemini (agy)"));
  }
  const std::string program = TRY(EngineProgram(engine));
  auto path = LookPathIn(program, env);
  if (!path && o.env.empty()) {
    env = runner::RefreshLoginEnv();
    path = LookPathIn(program, env);
  }
  if (!path) return base::Fail(UnavailableError(engine));

  DeltaFn delta = [&partial](std::string_view piece) {
    if (partial) partial(piece);
  };
  const std::string prompt = std::string(system) + "\n\n" + std::string(message);
  base::Result<Result> r = base::Fail("aiedit: no adapter");
  if (engine.adapter == "agy") {
    if (prompt.size() > kMaxAgyPrompt) {
      return base::Fail(MakeError(kTooLarge, "the question is too long for Gemini (agy)"));
    }
    r = RunAgy(ctx, *path, prompt, std::move(env), engine, delta);
  } else if (engine.adapter == "codex") {
    r = RunCodex(ctx, *path, prompt, std::move(env), engine);
    if (r) delta(r->html);
  } else if (engine.adapter == "claude") {
    r = AskClaude(ctx, *path, system, message, delta, engine, std::move(env));
  } else if (!o.dir.empty()) {
    r = RunGeneric(ctx, *path, prompt, o.dir, delta, engine, std::move(env));
  } else {
    RunFolder dir = TRY(RunFolder::Make("ai-edit-generic-"));
    r = RunGeneric(ctx, *path, prompt, dir.path(), delta, engine, std::move(env));
  }
  if (!r) return base::Fail(r.error());
  Result done = TRY(Finish(std::move(*r)));
  return AskAnswer{std::move(done.html), engine.name, std::move(done.model)};
}

Readiness AskReady(const AskOptions& o) {
  auto [engine, found] = Chosen(o, EnvOf(o));
  return Readiness{engine.name, found, engine.adapter == "generic"};
}

}  // namespace fernwick::aiedit
