#include "core/agents/ai_edit/tool.h"

#include <array>
#include <cctype>
#include <optional>

#include "core/agents/ai_edit/adapters.h"
#include "core/agents/ai_edit/agent_choice.h"
#include "core/agents/ai_edit/child.h"
#include "core/agents/ai_edit/engines.h"
#include "core/agents/ai_edit/run.h"
#include "core/agents/ai_edit/error.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/token_reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::aiedit {

namespace {

constexpr size_t kMaxRequest = 65'536;
constexpr size_t kMaxPrompt = 8'192;
constexpr size_t kMaxContext = 16'384;
constexpr size_t kMaxArtifact = 24'576;
constexpr size_t kMaxState = 8'192;
constexpr std::array<std::string_view, 6> kArtifactFields = {"title", "html", "css", "javascript", "fallbackHtml",
                                                              "summary"};

base::Error Bad(std::string text) { return MakeError(kInvalidRequest, std::move(text)); }

std::string Encoded(const json::Value& v) {
  auto s = json::Write(v, json::GoNoHtmlOptions());
  return s ? *s : std::string();
}

// The first problem of an artifact, or "".
std::string ArtifactProblem(const json::Value* a) {
  if (a == nullptr || !a->IsObject()) return "The tool artifact must be an object.";
  if (a->object().size() != kArtifactFields.size()) {
    return "The tool artifact must have exactly title, html, css, javascript, fallbackHtml and summary.";
  }
  for (auto f : kArtifactFields) {
    const json::Value* v = a->Find(f);
    if (v == nullptr || !v->IsString()) return fmt::format("The tool artifact field {} must be a string.", f);
  }
  if (Encoded(*a).size() > kMaxArtifact) return "The tool artifact is too large.";
  return {};
}

std::string StateProblem(const json::Value* s) {
  if (s == nullptr || !s->IsObject()) return "The tool state must be a JSON object.";
  if (Encoded(*s).size() > kMaxState) return "The tool state is too large.";
  return {};
}

constexpr std::string_view kCounterArtifact =
    R"({"title":"Counter",)"
    R"("html":"<div class=\"counter\"><button type=\"button\">Add one</button> <output>0</output></div>",)"
    R"("css":".counter{display:flex;flex-direction:row;align-items:center;gap:0.5em}",)"
    R"("javascript":"export function mount(tool) {\n  const button = tool.root.querySelector('button');\n)"
    R"(  const output = tool.root.querySelector('output');\n  const draw = () => { output.textContent = )"
    R"(String(tool.state.count ?? 0); };\n  const add = () => { tool.setState({ count: (tool.state.count ?? 0) )"
    R"(+ 1 }); };\n  button.addEventListener('click', add);\n  tool.addEventListener('change', draw);\n  draw();\n)"
    R"(  return () => {\n    button.removeEventListener('click', add);\n    tool.removeEventListener('change', draw);\n)"
    R"(  };\n}\n",)"
    R"("fallbackHtml":"<p>Counter</p>",)"
    R"("summary":"A counter that counts up."})";

// The user turn: {"prompt","context","current"}, with < > & and the line
// and paragraph separators escaped inside every string.
std::string ToolUserTurn(const ToolRequest& req) {
  std::string turn = R"({"prompt":)";
  json::AppendQuoted(&turn, req.prompt, json::Style::kGo, true);
  turn += R"(,"context":)";
  turn += json::Compact(req.context, true).value_or("{}");
  turn += R"(,"current":)";
  turn += req.current.empty() ? "null" : json::Compact(req.current, true).value_or("null");
  turn += '}';
  return turn;
}

base::Error NotATool(std::string text = "the model's reply is not a tool") {
  return MakeError(kInvalidReply, std::move(text));
}

// One question to Claude Code with the system prompt as a file of its own,
// no tools and no effort, the person's CLAUDE.md files left out.
base::Result<Result> RunToolClaude(const base::Context& ctx, const std::string& program, const std::string& system,
                                   const std::string& turn, const Engine& e, std::vector<std::string> env) {
  RunFolder dir = TRY(RunFolder::Make("blockeditor-tool-claude-"));
  const std::string system_file = dir.path() + "/system.md";
  if (auto st = base::WriteFile(system_file, system, 0600); !st) {
    return base::Fail(MakeError(kEngineFailed, st.error().message()));
  }
  std::vector<std::string> argv = {program, "-p", "--model", e.model, "--system-prompt-file", system_file,
                                   "--tools", "", "--strict-mcp-config", "--no-session-persistence",
                                   "--max-turns", "1", "--output-format", "stream-json",
                                   "--include-partial-messages", "--verbose"};
  std::erase_if(env, [](const std::string& entry) {
    size_t eq = entry.find('=');
    return eq != std::string::npos &&
           base::EqualFold(std::string_view(entry).substr(0, eq), "CLAUDE_CODE_DISABLE_CLAUDE_MDS");
  });
  env.push_back("CLAUDE_CODE_DISABLE_CLAUDE_MDS=1");
  return RunClaude(ctx, std::move(argv), turn, nullptr, e, std::move(env));
}

}  // namespace

base::Result<std::pair<std::string, std::string>> ParseToolReply(std::string_view reply) {
  std::string text = base::TrimSpace(reply);
  std::string_view v = text;
  if (v.starts_with("```") && v.size() >= 6 && v.ends_with("```")) {
    size_t i = 3;
    while (i < v.size() && (std::isalnum(static_cast<unsigned char>(v[i])) || v[i] == '_' || v[i] == '-')) ++i;
    if (i < v.size() - 3 && v[i] == '\n') {
      std::string_view inner = v.substr(i + 1, v.size() - 3 - (i + 1));
      if (inner.find("```") == std::string_view::npos) text = base::TrimSpace(inner);
    }
  }
  if (text.empty()) return base::Fail(MakeError(kIncomplete, "the model produced no reply"));
  json::TokenReader tokens(text);
  auto open = tokens.Next();
  if (!open || open->kind != json::TokenKind::kBeginObject) return base::Fail(NotATool());
  std::optional<std::string> artifact, state;
  while (tokens.More()) {
    auto key = tokens.Next();
    if (!key || key->kind != json::TokenKind::kKey) return base::Fail(NotATool());
    auto raw = tokens.NextRaw();
    if (!raw) return base::Fail(NotATool());
    std::optional<std::string>* slot = key->text == "artifact" ? &artifact : key->text == "state" ? &state : nullptr;
    if (slot == nullptr || slot->has_value()) return base::Fail(NotATool());
    *slot = std::string(*raw);
  }
  auto close = tokens.Next();
  if (!close || close->kind != json::TokenKind::kEndObject || tokens.More() || !artifact || !state) {
    return base::Fail(NotATool());
  }
  auto a = json::Read(*artifact);
  if (auto p = ArtifactProblem(a ? &*a : nullptr); !p.empty()) return base::Fail(NotATool(p));
  auto st = json::Read(*state);
  if (auto p = StateProblem(st ? &*st : nullptr); !p.empty()) return base::Fail(NotATool(p));
  return std::pair{std::move(*artifact), std::move(*state)};
}

base::Result<ToolRequest> ValidateToolRequest(std::string_view body) {
  std::string trimmed = base::TrimSpace(body);
  auto v = trimmed.starts_with('{') ? json::Read(trimmed) : base::Result<json::Value>(base::Fail("no object"));
  if (!v || !v->IsObject()) return base::Fail(Bad("A tool request must be an object."));
  auto compact = json::Compact(trimmed);
  if ((compact ? compact->size() : trimmed.size()) > kMaxRequest) return base::Fail(Bad("This tool request is too large."));
  const json::Value& o = *v;
  if (!o["protocol"].IsString() || o["protocol"].string() != "blockeditor-tool/1") {
    return base::Fail(Bad("A tool request must say protocol blockeditor-tool/1."));
  }
  if (!o["requestId"].IsString() || !base::IsLowerUUID(o["requestId"].string())) {
    return base::Fail(Bad("A tool request needs a UUID requestId."));
  }
  if (!o["prompt"].IsString() || base::TrimSpace(o["prompt"].string()).empty()) {
    return base::Fail(Bad("A tool request needs a prompt."));
  }
  if (o["prompt"].string().size() > kMaxPrompt) return base::Fail(Bad("The prompt is too long."));
  ToolRequest req{o["requestId"].string(), o["prompt"].string(), "{}", ""};
  if (const json::Value* c = o.Find("context"); c != nullptr && !c->IsNull()) {
    if (!c->IsObject()) return base::Fail(Bad("The document context must be an object."));
    req.context = Encoded(*c);
    if (req.context.size() > kMaxContext) {
      return base::Fail(MakeError(kInvalidContext, "This document context is too large to send."));
    }
  }
  const json::Value* target = o.Find("target");
  bool revision = target == nullptr || !target->IsNull();
  if (revision) {
    if (target == nullptr || !target->IsObject() || !(*target)["toolId"].IsString() ||
        (*target)["toolId"].string().empty()) {
      return base::Fail(Bad("A revision must name the tool it revises."));
    }
    const json::Value& rev = (*target)["rev"];
    if (!rev.IsString() && !rev.IsNumber()) return base::Fail(Bad("A revision must name the revision it started from."));
  }
  const json::Value* current = o.Find("current");
  if (current != nullptr && current->IsNull()) {
    if (revision) return base::Fail(Bad("A revision must include the tool as it stands."));
    return req;
  }
  if (current == nullptr || !current->IsObject()) return base::Fail(Bad("The current tool must be an object."));
  if (!revision) return base::Fail(Bad("A current tool must belong to a revision."));
  if (auto p = ArtifactProblem(current->Find("artifact")); !p.empty()) return base::Fail(Bad(p));
  if (auto p = StateProblem(current->Find("state")); !p.empty()) return base::Fail(Bad(p));
  req.current = Encoded(*current);
  return req;
}

base::Result<ToolOutcome> RunTool(const base::Context& ctx, const ToolRequest& req, const ToolRunOptions& o) {
  const Engine engine = TRY(EngineNamed(o.default_engine, o.engines));
  if (o.mock) {
    if (o.status) o.status("Making your tool with " + EngineLabel(engine.name));
    if (req.prompt.find("[mock:hang]") != std::string::npos) {
      ctx.Wait();
      return base::Fail(ctx.Err().error());
    }
    TRY(ctx.Err());
    std::string model = fmt::format("mock({})", engine.model.empty() ? engine.name : engine.model);
    return ToolOutcome{std::string(kCounterArtifact), R"({"count":0})", model};
  }
  Agent agent = TRY(ChooseAgent(o.default_engine, o.engines, o.env, true, [&o](const Engine& wanted, const Engine& sub) {
    if (o.status) {
      o.status(fmt::format("{} isn't installed, making your tool with {}", ProgramLabel(wanted), EngineLabel(sub.name)));
    }
  }));
  const Engine& chosen = agent.engine;
  auto path = std::optional<std::string>(agent.program);
  std::vector<std::string> env = std::move(agent.env);
  if (o.status) o.status("Making your tool with " + EngineLabel(chosen.name));
  const std::string turn = ToolUserTurn(req);
  const std::string prompt = o.system_prompt + "\n\n" + turn;
  base::Result<Result> r = base::Fail("aiedit: no adapter");
  if (chosen.adapter == "claude") {
    r = RunToolClaude(ctx, *path, o.system_prompt, turn, chosen, std::move(env));
  } else if (chosen.adapter == "codex") {
    r = RunCodex(ctx, *path, prompt, std::move(env), chosen);
  } else if (chosen.adapter == "agy") {
    r = RunAgy(ctx, *path, prompt, std::move(env), chosen, nullptr);
  } else {
    r = RunGeneric(ctx, *path, prompt, o.dir, nullptr, chosen, std::move(env));
  }
  if (!r) return base::Fail(r.error());
  Result done = TRY(Finish(std::move(*r)));
  auto [artifact, state] = TRY(ParseToolReply(done.html));
  return ToolOutcome{std::move(artifact), std::move(state), std::move(done.model)};
}

}  // namespace fernwick::aiedit
