#include "core/agents/ai_edit/adapters.h"

#include <array>

#include "core/agents/ai_edit/child.h"
#include "core/agents/ai_edit/editing_tools.h"
#include "core/agents/ai_edit/error.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::aiedit {

const std::string_view kEditSystemPrompt =
    "You edit one HTML element on a static page.\n"
    "Reply with exactly one complete element: the revised version of the element you are given, keeping its tag "
    "and every attribute it already has (id, class, data-*).\n"
    "Output raw HTML only, no markdown fences, no commentary before or after. Your reply is morphed into the live "
    "page verbatim.\n"
    "The page's stylesheet is external to the element; stay consistent with the class and structure conventions "
    "visible in the element you are given.\n"
    "Never add <script> tags, inline event handlers or javascript: URLs. The page refuses a reply that contains "
    "them.";

namespace {

constexpr std::array<std::string_view, 9> kCodexDisabled = {
    "shell_tool", "unified_exec", "apps",           "browser_use", "computer_use",
    "multi_agent", "plugins",     "image_generation", "view_image"};

constexpr std::array<std::string_view, 23> kAgyDenied = {
    "read_file(*)",        "write_file(*)",      "edit_file(*)",
    "list_dir(*)",         "find_by_name(*)",    "grep_search(*)",
    "run_command(*)",      "command(*)",         "search_web(*)",
    "read_url_content(*)", "open_browser_url(*)", "browser(*)",
    "execute_browser_javascript(*)", "call_mcp_tool(*)", "invoke_subagent(*)",
    "define_subagent(*)",  "manage_subagents(*)", "swarm(*)",
    "schedule(*)",         "send_message(*)",    "run_workflow(*)",
    "manage_task(*)",      "generate_image(*)"};

base::Error Failed(std::string message) { return MakeError(kEngineFailed, std::move(message)); }

bool Among(const std::vector<std::string>& levels, std::string_view v) {
  for (const auto& l : levels) {
    if (l == v) return true;
  }
  return false;
}

std::string WithTail(std::string head, const std::string& tail) {
  if (!tail.empty()) head += ": " + tail;
  return head;
}

// The text of member key, "" when absent; false when it is of another kind.
bool Text(const json::Value& o, std::string_view key, std::string* out) {
  const json::Value* v = o.Find(key);
  if (v == nullptr || v->IsNull()) return true;
  if (!v->IsString()) return false;
  *out = v->string();
  return true;
}

struct ClaudeResult {
  std::string subtype, result, stop_reason;
  bool is_error = false;
};

// What claude's output stream says, line by line.
struct ClaudeStream {
  const DeltaFn& delta;
  std::string model;
  std::optional<ClaudeResult> result;

  void Line(std::string_view raw) {
    std::string line = base::TrimSpace(raw);
    if (line.empty() || line.front() != '{') return;
    auto v = json::Read(line);
    if (!v || !v->IsObject()) return;
    std::string type, subtype;
    if (!Text(*v, "type", &type) || !Text(*v, "subtype", &subtype)) return;
    if (type == "stream_event") {
      const json::Value* ev = v->Find("event");
      if (ev == nullptr || !ev->IsObject()) return;
      const json::Value* d = ev->Find("delta");
      if (d == nullptr || !d->IsObject()) return;
      std::string dtype, text;
      if (!Text(*d, "type", &dtype) || !Text(*d, "text", &text)) return;
      if (dtype == "text_delta" && delta) delta(text);
    } else if (type == "system" && subtype == "init") {
      std::string m;
      if (Text(*v, "model", &m)) model = m;
    } else if (type == "result") {
      ClaudeResult r{subtype, "", "", false};
      if (!Text(*v, "result", &r.result) || !Text(*v, "stop_reason", &r.stop_reason)) return;
      if (const json::Value* e = v->Find("is_error"); e != nullptr && !e->IsNull()) {
        if (!e->IsBool()) return;
        r.is_error = e->bool_value();
      }
      result = std::move(r);
    }
  }
};

struct AgyResult {
  std::string status, response, error;
};

struct AgyStream {
  const DeltaFn& delta;
  std::string model;
  std::optional<AgyResult> result;

  void Line(std::string_view raw) {
    std::string line = base::TrimSpace(raw);
    if (line.empty()) return;
    auto v = json::Read(line);
    if (!v || !v->IsObject()) return;
    std::string event;
    if (!Text(*v, "event", &event)) return;
    if (event == "init") {
      const json::Value* i = v->Find("init");
      std::string m;
      if (i != nullptr && i->IsObject() && Text(*i, "model", &m) && !m.empty()) model = m;
    } else if (event == "step_update") {
      const json::Value* s = v->Find("step_update");
      std::string d;
      if (s != nullptr && s->IsObject() && Text(*s, "text_delta", &d) && !d.empty() && delta) delta(d);
    } else if (event == "result") {
      const json::Value* r = v->Find("result");
      if (r == nullptr || !r->IsObject()) return;
      AgyResult out;
      if (!Text(*r, "status", &out.status) || !Text(*r, "response", &out.response) || !Text(*r, "error", &out.error)) {
        return;
      }
      result = std::move(out);
    }
  }
};

// The file's bytes; a missing file reads as empty, more than kMaxReply
// bytes fail "reply too large".
base::Result<std::string> ReadCapped(const std::string& path) {
  auto bytes = base::ReadFileLimited(path, kMaxReply);
  if (bytes) return std::move(*bytes);
  if (bytes.error().code() == base::kNotExist) return std::string();
  if (bytes.error().code() == base::kTooLarge) return base::Fail(Failed("reply too large"));
  return base::Fail(Failed(bytes.error().message()));
}

std::string LockdownSettings() {
  json::Value deny = json::Value::MakeArray();
  for (auto d : kAgyDenied) deny.array().push_back(json::Value(d));
  json::Value perms = json::Value::MakeObject();
  perms.GetOrAdd("allow") = json::Value::MakeArray();
  perms.GetOrAdd("deny") = std::move(deny);
  json::Value o = json::Value::MakeObject();
  o.GetOrAdd("allowNonWorkspaceAccess") = json::Value(false);
  o.GetOrAdd("enableTerminalSandbox") = json::Value(true);
  o.GetOrAdd("trustedWorkspaces") = json::Value::MakeArray();
  o.GetOrAdd("permissions") = std::move(perms);
  return json::Write(o, json::GoNoHtmlOptions()).value_or("{}");
}

}  // namespace

std::string StripFences(std::string_view reply) {
  std::string s = base::TrimSpace(reply);
  std::string_view v = s;
  if (v.starts_with("```")) {
    v.remove_prefix(3);
    while (!v.empty() && ((v.front() >= 'a' && v.front() <= 'z') || (v.front() >= 'A' && v.front() <= 'Z'))) {
      v.remove_prefix(1);
    }
    s = base::TrimLeftSpace(v);
    v = s;
  }
  if (v.ends_with("```")) v.remove_suffix(3);
  return base::TrimSpace(v);
}

std::vector<std::string> ClaudeEditArgs(const Engine& e, std::string_view system) {
  std::vector<std::string> a = {"-p", "--model", e.model};
  if (Among(EffortsByTool("claude"), e.effort)) {
    a.push_back("--effort");
    a.push_back(e.effort);
  }
  for (std::string_view w : {"--tools", "", "--strict-mcp-config", "--no-session-persistence", "--max-turns", "1",
                             "--output-format", "stream-json", "--include-partial-messages", "--verbose",
                             "--append-system-prompt"}) {
    a.emplace_back(w);
  }
  a.emplace_back(system);
  return a;
}

std::vector<std::string> CodexArgs(const Engine& e, const std::string& dir) {
  std::vector<std::string> a = {"exec", "--ephemeral", "--ignore-user-config", "--ignore-rules",
                                "--skip-git-repo-check", "--sandbox", "read-only"};
  for (auto f : kCodexDisabled) {
    a.emplace_back("--disable");
    a.emplace_back(f);
  }
  if (!e.model.empty()) {
    a.emplace_back("-m");
    a.push_back(e.model);
  }
  if (Among(EffortsByTool("codex"), e.effort)) {
    a.emplace_back("-c");
    a.push_back("model_reasoning_effort=\"" + e.effort + "\"");
  }
  for (std::string w : {std::string("-C"), dir, std::string("-o"), dir + "/last-message.txt", std::string("-")}) {
    a.push_back(std::move(w));
  }
  return a;
}

std::string ResolveAgyModel(std::string_view model, std::string_view effort) {
  std::string m = model.empty() ? "gemini-4-carbon" : std::string(model);
  for (std::string_view s : {"-low", "-medium", "-high", "-xhigh"}) {
    if (m.ends_with(s)) return m;
  }
  std::vector<std::string> levels = EffortsForModel("agy", m);
  if (levels.empty()) levels = {"low", "medium", "high"};
  std::string e = effort.empty() ? "high" : std::string(effort);
  if (!Among(levels, e)) e = Among(levels, "high") ? "high" : levels.back();
  return m + "-" + e;
}

base::Result<Result> RunClaude(const base::Context& ctx, std::vector<std::string> argv, std::string input,
                               const DeltaFn& delta, const Engine& e, std::vector<std::string> env) {
  RunFolder dir = TRY(RunFolder::Make("ai-edit-claude-"));
  ClaudeStream stream{delta, e.model, std::nullopt};
  LineReader lines([&](std::string_view l) { stream.Line(l); });
  ChildSpec spec{std::move(argv), dir.path(), std::move(env), std::move(input),
                 [&](std::string_view b) { return lines.Feed(b); }};
  ChildEnd end = TRY(RunChild(ctx, std::move(spec)));
  if (lines.over()) return base::Fail(Failed("reply too large"));
  lines.Finish();
  if (!stream.result) {
    return base::Fail(Failed(WithTail(fmt::format("claude exited ({}) without a result", end.exit_code), end.tail)));
  }
  const ClaudeResult& r = *stream.result;
  if (r.is_error) return base::Fail(Failed(r.result.empty() ? r.subtype : r.result));
  std::string stop = r.stop_reason;
  if (stop.empty()) stop = r.subtype == "success" ? "end_turn" : r.subtype;
  return Result{StripFences(r.result), stream.model, stop};
}

base::Result<Result> RunCodex(const base::Context& ctx, const std::string& program, std::string prompt,
                              std::vector<std::string> env, const Engine& e) {
  RunFolder dir = TRY(RunFolder::Make("ai-edit-codex-"));
  std::vector<std::string> argv = {program};
  for (auto& a : CodexArgs(e, dir.path())) argv.push_back(std::move(a));
  std::string home = EnvValue(env, "HOME");
  ChildSpec spec{std::move(argv), dir.path(), std::move(env), std::move(prompt), nullptr};
  ChildEnd end = TRY(RunChild(ctx, std::move(spec)));
  if (end.exit_code != 0) {
    std::string text = WithTail(fmt::format("codex exited ({})", end.exit_code), end.tail);
    if (!home.empty() && !base::Exists(base::filepath::Join(home, ".codex/auth.json"))) text += " (not signed in)";
    return base::Fail(Failed(std::move(text)));
  }
  std::string reply = TRY(ReadCapped(dir.path() + "/last-message.txt"));
  if (base::TrimSpace(reply).empty()) return base::Fail(Failed("codex produced no reply"));
  return Result{StripFences(reply), "codex", "end_turn"};
}

base::Result<Result> RunAgy(const base::Context& ctx, const std::string& program, const std::string& prompt,
                            std::vector<std::string> env, const Engine& e, const DeltaFn& delta) {
  if (prompt.size() > kMaxAgyPrompt) {
    return base::Fail(MakeError(kEngineUnsupported, "selection is too large for Gemini (agy) CLI"));
  }
  RunFolder dir = TRY(RunFolder::Make("ai-edit-agy-"));
  const std::string work = dir.path() + "/work";
  if (auto st = base::MkdirAll(work, 0700); !st) return base::Fail(Failed(st.error().message()));
  const std::string settings = dir.path() + "/lockdown.json";
  if (auto st = base::WriteFile(settings, LockdownSettings(), 0600); !st) {
    return base::Fail(Failed(st.error().message()));
  }
  std::string word = ResolveAgyModel(e.model, e.effort);
  std::vector<std::string> argv = {program,     "--model",    word,     "--output-format",
                                   "stream-json", "--sandbox", "--disable-slash-commands",
                                   "--settings", settings,     "-p=" + prompt};
  AgyStream stream{delta, word, std::nullopt};
  LineReader lines([&](std::string_view l) { stream.Line(l); });
  ChildSpec spec{std::move(argv), work, std::move(env), std::nullopt,
                 [&](std::string_view b) { return lines.Feed(b); }};
  ChildEnd end = TRY(RunChild(ctx, std::move(spec)));
  if (lines.over()) return base::Fail(Failed("reply too large"));
  lines.Finish();
  if (!stream.result) {
    return base::Fail(Failed(WithTail(fmt::format("agy exited ({}) without a result", end.exit_code), end.tail)));
  }
  const AgyResult& r = *stream.result;
  if (r.status == "SUCCESS") {
    if (base::TrimSpace(r.response).empty()) return base::Fail(Failed("agy produced no reply"));
    return Result{StripFences(r.response), stream.model, "end_turn"};
  }
  std::string text = base::TrimSpace(r.error);
  if (text.empty()) text = base::ToLower(r.status);
  if (text.empty()) text = fmt::format("agy exited ({})", end.exit_code);
  return base::Fail(Failed(std::move(text)));
}

base::Result<Result> RunGeneric(const base::Context& ctx, const std::string& program, const std::string& prompt,
                                const std::string& dir, const DeltaFn& delta, const Engine& e,
                                std::vector<std::string> env) {
  std::vector<std::string> argv = {program};
  bool placed = false;
  for (size_t i = 1; i < e.command.size(); ++i) {
    const std::string& w = e.command[i];
    if (w.find("{prompt}") != std::string::npos) {
      placed = true;
      argv.push_back(base::ReplaceAll(w, "{prompt}", prompt));
    } else {
      argv.push_back(w);
    }
  }
  constexpr size_t kPiece = 32'768;
  std::string reply;
  bool over = false;
  auto out = [&](std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
      std::string_view piece = bytes.substr(at, kPiece);
      if (reply.size() + piece.size() > kMaxReply) {
        over = true;
        return false;
      }
      reply.append(piece);
      if (delta) delta(piece);
    }
    return true;
  };
  ChildSpec spec{std::move(argv), dir, std::move(env), placed ? std::optional<std::string>() : prompt, out};
  ChildEnd end = TRY(RunChild(ctx, std::move(spec)));
  if (over) return base::Fail(Failed("reply too large"));
  const std::string first = e.command.empty() ? "" : e.command.front();
  if (end.exit_code != 0) {
    return base::Fail(Failed(WithTail(fmt::format("@{} ({}) exited ({})", e.name, first, end.exit_code), end.tail)));
  }
  if (base::TrimSpace(reply).empty()) return base::Fail(Failed(fmt::format("@{} produced no reply", e.name)));
  return Result{StripFences(reply), e.name, "end_turn"};
}

base::Result<Result> RunAdapter(const base::Context& ctx, const Engine& e, const std::string& program,
                                std::string_view turn, const AdapterRun& o, std::vector<std::string> env,
                                const DeltaFn& delta) {
  if (e.adapter == "claude") {
    std::vector<std::string> argv = {program};
    for (auto& a : ClaudeEditArgs(e, kEditSystemPrompt)) argv.push_back(std::move(a));
    return RunClaude(ctx, std::move(argv), std::string(turn), delta, e, std::move(env));
  }
  std::string prompt = std::string(kEditSystemPrompt) + "\n\n" + std::string(turn);
  if (e.adapter == "codex") return RunCodex(ctx, program, std::move(prompt), std::move(env), e);
  if (e.adapter == "agy") return RunAgy(ctx, program, prompt, std::move(env), e, delta);
  if (o.context_files) return RunGeneric(ctx, program, prompt, o.base_dir, delta, e, std::move(env));
  RunFolder dir = TRY(RunFolder::Make("ai-edit-generic-"));
  return RunGeneric(ctx, program, prompt, dir.path(), delta, e, std::move(env));
}

}  // namespace fernwick::aiedit
