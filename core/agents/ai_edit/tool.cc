#include "core/agents/ai_edit/tool.h"

#include <array>

#include "core/agents/ai_edit/engines.h"
#include "core/agents/ai_edit/error.h"
#include "core/agents/clean_env/login_path.h"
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

}  // namespace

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
  EngineTable table = ResolveEngines(o.engines);
  std::string name = base::ToLower(o.default_engine);
  if (name.empty()) name = "claude";
  auto it = table.find(name);
  if (it == table.end()) return base::Fail(MakeError(kUnknownEngine, fmt::format("unknown agent @{}", name)));
  const Engine& engine = it->second;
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
  std::string program = TRY(EngineProgram(engine));
  auto env = o.env.empty() ? runner::LoginEnv() : o.env;
  if (!LookPathIn(program, env)) return base::Fail(UnavailableError(engine));
  return base::Fail(NoAdapterError(engine));
}

}  // namespace fernwick::aiedit
