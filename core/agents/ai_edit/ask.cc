#include "core/agents/ai_edit/ask.h"

#include "core/agents/ai_edit/adapters.h"
#include "core/agents/ai_edit/agent_choice.h"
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

bool AskAdapter(const Engine& e, bool allow_generic) {
  return e.adapter == "claude" || e.adapter == "codex" || e.adapter == "agy" ||
         (e.adapter == "generic" && allow_generic);
}

// The mock answer cut after every blank, each piece keeping its blank.
void Pieces(std::string_view answer, const std::function<void(std::string_view)>& partial) {
  while (!answer.empty()) {
    size_t cut = answer.find(' ');
    cut = cut == std::string_view::npos ? answer.size() : cut + 1;
    partial(answer.substr(0, cut));
    answer.remove_prefix(cut);
  }
}

}  // namespace

base::Result<Result> RunAskClaude(const base::Context& ctx, const std::string& program, std::string_view system,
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
    size_t eq = entry.find('=');
    return eq != std::string::npos &&
           base::EqualFold(std::string_view(entry).substr(0, eq), "CLAUDE_CODE_DISABLE_CLAUDE_MDS");
  });
  env.push_back("CLAUDE_CODE_DISABLE_CLAUDE_MDS=1");
  env.push_back("CLAUDE_CODE_SAFE_MODE=1");
  return RunClaude(ctx, std::move(argv), std::string(question), delta, e, std::move(env));
}

base::Result<AskAnswer> Ask(const base::Context& ctx, std::string_view system, std::string_view message,
                            const std::function<void(std::string_view)>& partial, const AskOptions& o) {
  DeltaFn delta = [&partial](std::string_view piece) {
    if (partial) partial(piece);
  };
  if (o.mock) {
    if (message.find(kMockHang) != std::string_view::npos) {
      ctx.Wait();
      return base::Fail(ctx.Err().error());
    }
    TRY(ctx.Err());
    std::string answer = std::string(kMockAnswer) + std::string(base::TrimSpace(message));
    Pieces(answer, delta);
    return AskAnswer{std::move(answer), "claude", "mock"};
  }
  const Engine named = TRY(EngineNamed(o.default_engine, o.engines));
  if (!AskAdapter(named, o.allow_generic)) {
    return base::Fail(MakeError(kEngineUnsupported, "Ask AI uses Claude Code, Codex or Gemini (agy)"));
  }
  Agent agent = TRY(ChooseAgent(o.default_engine, o.engines, o.env, false));
  Engine engine = std::move(agent.engine);
  if (auto m = o.models.find(engine.name); m != o.models.end() && !m->second.empty()) engine.model = m->second;
  if (auto f = o.efforts.find(engine.name); f != o.efforts.end() && !f->second.empty()) engine.effort = f->second;

  const std::string prompt = std::string(system) + "\n\n" + std::string(message);
  base::Result<Result> r = base::Fail("aiedit: no adapter");
  if (engine.adapter == "agy") {
    if (prompt.size() > kMaxAgyPrompt) {
      return base::Fail(MakeError(kTooLarge, "the question is too long for Gemini (agy)"));
    }
    r = RunAgy(ctx, agent.program, prompt, std::move(agent.env), engine, delta);
  } else if (engine.adapter == "codex") {
    r = RunCodex(ctx, agent.program, prompt, std::move(agent.env), engine);
    if (r) delta(r->html);
  } else if (engine.adapter == "claude") {
    r = RunAskClaude(ctx, agent.program, system, message, delta, engine, std::move(agent.env));
  } else if (!o.dir.empty()) {
    r = RunGeneric(ctx, agent.program, prompt, o.dir, delta, engine, std::move(agent.env));
  } else {
    RunFolder dir = TRY(RunFolder::Make("ai-edit-generic-"));
    r = RunGeneric(ctx, agent.program, prompt, dir.path(), delta, engine, std::move(agent.env));
  }
  if (!r) return base::Fail(r.error());
  Result done = TRY(Finish(std::move(*r)));
  return AskAnswer{std::move(done.html), engine.name, std::move(done.model)};
}

Readiness AskReady(const AskOptions& o) {
  std::vector<std::string> env = o.env.empty() ? runner::LoginEnv() : o.env;
  auto agent = ChooseAgent(o.default_engine, o.engines, std::move(env), false);
  if (!agent) return Readiness{};
  if (agent->engine.adapter == "generic") {
    if (!o.allow_generic) return Readiness{};
    return Readiness{agent->engine.name, true, true};
  }
  return Readiness{agent->engine.name, true, false};
}

}  // namespace fernwick::aiedit
