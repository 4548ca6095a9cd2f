#include "core/agents/bus/builtins.h"

#include <chrono>
#include <cstdlib>

#include "core/agents/ai_edit/error.h"
#include "core/agents/ai_edit/payload.h"
#include "core/agents/ai_edit/run.h"
#include "core/agents/ai_edit/tool.h"
#include "core/agents/bus/hub.h"
#include "core/agents/bus/requests.h"
#include "core/agents/bus/retired.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::wire {

namespace {

using std::chrono::seconds;

constexpr std::string_view kAIEdit = "ai-edit";
constexpr std::string_view kPageTool = "blockeditor-tool";
constexpr seconds kEditBudget{300};
constexpr seconds kTurnBudget{900};
constexpr seconds kListBudget{5};
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
constexpr std::string_view kEmptyList = R"({"bound":null,"enabled":false,"sessions":[]})";
constexpr std::string_view kSessionsUnavailable = "This HTML file cannot send to agent sessions.";
constexpr std::string_view kNotGranted = "Allow this version of the page in Fernwick to run AI editing.";
constexpr std::string_view kEditingOff = "AI Editing is off. Turn it on in Fernwick's menu.";
constexpr std::string_view kTooManyTasks = "Too many AI requests are running. Try again in a moment.";

bool Mock() {
  const char* m = std::getenv("MOCK_MODEL");
  return m != nullptr && std::string_view(m) == "1";
}

// The outcome code, source and text of a run that failed with err.
struct Failure {
  std::string_view code, source;
  std::string text;
};

}  // namespace

std::string EncodeHelpers(const std::vector<HelperMeta>& helpers) {
  std::string out = "[";
  for (size_t i = 0; i < helpers.size(); ++i) {
    if (i) out += ',';
    out += R"({"name":)" + json::Quoted(helpers[i].name) + R"(,"state":)" + json::Quoted(helpers[i].state);
    if (helpers[i].sessions) out += R"(,"sessions":true)";
    out += '}';
  }
  return out + "]";
}

json::Value HelpersValue(const std::vector<HelperMeta>& helpers) {
  json::Array list;
  for (const HelperMeta& h : helpers) {
    json::Object o;
    o.Set("name", json::Value(h.name));
    o.Set("state", json::Value(h.state));
    if (h.sessions) o.Set("sessions", json::Value(true));
    list.push_back(json::Value(std::move(o)));
  }
  return json::Value(std::move(list));
}

Builtins::Builtins(Hub& hub, const Documents& docs, const Policy& policy) : hub_(hub), docs_(docs), policy_(policy) {}

Builtins::~Builtins() { Shutdown(); }

bool Builtins::Named(std::string_view helper) { return helper == kAIEdit || helper == kPageTool; }

bool Builtins::AIEditOffered() const { return policy_.ai_edit_offered && policy_.ai_edit_offered(); }

std::pair<bool, bool> Builtins::AIEditFor(const std::string& path) const {
  return policy_.ai_edit_for ? policy_.ai_edit_for(path) : std::pair{false, false};
}

bool Builtins::Offered(const std::string& path) const { return AIEditOffered() && IsDocument(path); }

void Builtins::Publish(std::string_view type, std::string_view text, std::optional<std::string> payload,
                       const Envelope& request) {
  Envelope frame = HostFrame(type, text, std::move(payload), request);
  if (static_cast<int64_t>(Encode(frame).size()) > kMaxHostFrame) {
    frame.type = std::string(kTypeError);
    frame.text = "the rewrite does not fit in a wire envelope";
    frame.payload = ErrorPayload("helper_result_too_large", "host");
  }
  hub_.Publish(request.file, frame);
}

void Builtins::PublishError(std::string_view code, std::string_view source, std::string_view text,
                            const Envelope& request) {
  Publish(kTypeError, text, ErrorPayload(code, source), request);
}

std::optional<base::Context> Builtins::Register(const std::string& path, const Envelope& e, seconds budget,
                                                std::string_view busy_text) {
  std::optional<base::Context> ctx;
  bool duplicate = false;
  {
    std::lock_guard lk(mu_);
    auto it = running_.find(path);
    if (it == running_.end()) {
      ctx = base::WithTimeout(base::Background(), budget);
      running_.emplace(path, Run{e.id, *ctx});
    } else {
      duplicate = it->second.id == e.id;
    }
  }
  if (ctx) {
    // An older outcome under the same id must not be replayed.
    hub_.ForgetTerminal(e.file, e.id);
    return ctx;
  }
  if (duplicate) {
    PublishError("duplicate_request", "host", "a request with this id is already running", e);
    // The running request's own outcome, not this refusal, is what a late
    // subscriber must get.
    hub_.ForgetTerminal(e.file, e.id);
  } else {
    PublishError("helper_busy", "host", busy_text, e);
  }
  return std::nullopt;
}

void Builtins::Unregister(const std::string& path, const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = running_.find(path);
  if (it != running_.end() && it->second.id == id) running_.erase(it);
}

bool Builtins::Spawn(const std::string& path, const Envelope& e, bool registered, std::function<void()> fn) {
  if (tasks_.Go(std::move(fn))) return true;
  if (registered) {
    {
      std::lock_guard lk(mu_);
      auto it = running_.find(path);
      if (it != running_.end() && it->second.id == e.id) {
        it->second.ctx.Cancel();
        running_.erase(it);
      }
    }
  }
  PublishError("helper_busy", "host", kTooManyTasks, e);
  return false;
}

bool Builtins::Cancel(const std::string& path, const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = running_.find(path);
  if (it == running_.end() || it->second.id != id) return false;
  it->second.ctx.Cancel();
  return true;
}

void Builtins::CancelFor(const std::string& path) {
  std::lock_guard lk(mu_);
  if (auto it = running_.find(path); it != running_.end()) it->second.ctx.Cancel();
}

void Builtins::CancelAll() {
  std::lock_guard lk(mu_);
  for (auto& [path, run] : running_) run.ctx.Cancel();
}

void Builtins::CancelUnder(const std::string& folder) {
  std::string clean = base::filepath::Clean(folder);
  std::string prefix = clean.ends_with('/') ? clean : clean + "/";
  std::lock_guard lk(mu_);
  for (auto& [path, run] : running_) {
    if (path == clean || path.starts_with(prefix)) run.ctx.Cancel();
  }
}

size_t Builtins::RunningWork() const {
  std::lock_guard lk(mu_);
  return running_.size();
}

void Builtins::Shutdown() {
  CancelAll();
  tasks_.Close();
}

std::pair<std::string, std::vector<HelperMeta>> Builtins::Discovery(const std::string& path) const {
  auto [mode, has] = hub_.HandlerMode(path);
  std::vector<HelperMeta> list;
  if (AIEditOffered() && IsDocument(path)) {
    auto [allowed, askable] = AIEditFor(path);
    std::string state = allowed || askable ? "ready" : "unavailable";
    bool sessions = policy_.sessions.offered && policy_.sessions.offered(path);
    list.push_back(HelperMeta{std::string(kAIEdit), state, sessions});
    if (policy_.page_tool_prompt && policy_.page_tool_prompt()) {
      list.push_back(HelperMeta{std::string(kPageTool), state, false});
    }
  }
  return {has ? mode : std::string(), std::move(list)};
}

void Builtins::Start(const Document& doc, const Envelope& e) {
  if (e.helper == kAIEdit) return StartAIEdit(doc, e);
  if (e.helper == kPageTool) return StartPageTool(doc, e);
}

void Builtins::StartAIEdit(const Document& doc, const Envelope& e) {
  if (e.type == kTypeDescribe) return PublishError("invalid_type", "host", "ai-edit does not support wire/describe", e);
  std::string payload = e.payload.value_or("");
  if (!payload.empty()) {
    auto v = json::Read(payload);
    bool ok = v && v->IsObject();
    std::string op, handle, turn;
    for (auto [key, out] : {std::pair{"op", &op}, std::pair{"sessionHandle", &handle}, std::pair{"turnId", &turn}}) {
      if (!ok) break;
      const json::Value* m = v->Find(key);
      if (m == nullptr || m->IsNull()) continue;
      if (!m->IsString()) ok = false; else *out = m->string();
    }
    if (!ok) return PublishError(aiedit::kInvalidRequest, "application", aiedit::kMalformedRequest, e);
    if (op == "list-sessions") return ListSessions(doc, e);
    if (op == "undo-turn") return UndoTurn(doc, e, turn);
    if (op == "session-turn" || !handle.empty()) return StartTurn(doc, e, handle);
  }
  auto [allowed, askable] = AIEditFor(doc.path);
  if (!allowed) {
    if (askable) {
      if (policy_.ask_ai_edit) policy_.ask_ai_edit(doc.path);
      return PublishError("helper_not_granted", "host", kNotGranted, e);
    }
    return PublishError("helper_not_granted", "host", kEditingOff, e);
  }
  if (!aiedit::DecodePayload(payload)) {
    return PublishError(aiedit::kInvalidRequest, "application", aiedit::kMalformedRequest, e);
  }
  auto ctx = Register(doc.path, e, kEditBudget, "an AI edit is already running on this document");
  if (!ctx) return;
  Publish(kTypeAck, "", R"({"budgetMs":300000,"mode":"jsonl"})", e);
  Spawn(doc.path, e, true, [this, c = *ctx, path = doc.path, e, payload] { RunAIEdit(c, path, e, payload); });
}

namespace {

// How a run that failed with err is reported; ended says why its context
// had ended when the run returned.
Failure Classify(const base::Error& err, const base::Status& ended, std::string_view timeout_text) {
  if (!ended && ended.error().code() == base::kTimeout) return {"helper_timeout", "host", std::string(timeout_text)};
  if ((!ended && ended.error().code() == base::kCanceled) || err.code() == base::kCanceled) {
    return {"helper_cancelled", "host", "helper cancelled"};
  }
  if (aiedit::IsAIEditError(err)) return {err.code(), "application", err.message()};
  return {"engine_failed", "application", err.message()};
}

}  // namespace

void Builtins::RunAIEdit(base::Context ctx, std::string path, Envelope e, std::string payload_text) {
  aiedit::Payload payload = aiedit::DecodePayload(payload_text).value_or(aiedit::Payload{});
  aiedit::Options o;
  o.file = path;
  o.base_dir = base::filepath::Dir(path);
  if (policy_.ai_edit_engines) std::tie(o.default_engine, o.engines) = policy_.ai_edit_engines();
  o.internal = docs_.internal;
  if (policy_.ai_edit_models) o.models = policy_.ai_edit_models();
  if (policy_.ai_edit_efforts) o.efforts = policy_.ai_edit_efforts();
  o.mock = Mock();
  o.status = [this, &e](const std::string& text) { Publish(kTypeStatus, text, std::nullopt, e); };
  o.context_files = policy_.ai_edit_files && policy_.ai_edit_files(path);

  std::mutex progress_mu;
  int64_t received = 0;
  std::optional<std::chrono::steady_clock::time_point> last;
  auto chunk = [&](std::string_view piece) {
    std::lock_guard lk(progress_mu);
    received += static_cast<int64_t>(piece.size());
    auto now = std::chrono::steady_clock::now();
    if (last && now - *last < kProgressEvery) return;
    last = now;
    Publish(kTypeStatus, fmt::format("Writing, {:.1f} KB", static_cast<double>(received) / 1024.0),
            fmt::format(R"({{"progress":{{"completed":{},"unit":"bytes"}}}})", received), e);
  };

  auto result = aiedit::Run(ctx, chunk, payload, o);
  base::Status ended = ctx.Err();
  ctx.Cancel();
  Unregister(path, e.id);
  if (!result) {
    Failure f = Classify(result.error(), ended, "the AI edit did not finish within five minutes");
    return PublishError(f.code, f.source, f.text, e);
  }
  if (o.context_files && policy_.note_ai_edit_result) {
    policy_.note_ai_edit_result(path, payload.element_html, payload.tag, result->html);
  }
  Publish(kTypeDone, "", aiedit::EncodeResult(*result), e);
}

void Builtins::ListSessions(const Document& doc, const Envelope& e) {
  const AgentSessions& s = policy_.sessions;
  if (!s.offered || !s.list || !s.offered(doc.path)) return Publish(kTypeDone, "", std::string(kEmptyList), e);
  Spawn(doc.path, e, false, [this, path = doc.path, e] {
    base::Context ctx = base::WithTimeout(base::Background(), kListBudget);
    auto list = policy_.sessions.list(ctx, path);
    ctx.Cancel();
    Publish(kTypeDone, "", list ? *list : std::string(kEmptyList), e);
  });
}

void Builtins::UndoTurn(const Document& doc, const Envelope& e, std::string turn_id) {
  const AgentSessions& s = policy_.sessions;
  if (!s.offered || !s.undo) return PublishError("sessions_unavailable", "host", kSessionsUnavailable, e);
  Spawn(doc.path, e, false, [this, path = doc.path, e, turn_id] {
    base::Context ctx = base::WithTimeout(base::Background(), kEditBudget);
    auto st = policy_.sessions.undo(ctx, path, turn_id);
    ctx.Cancel();
    if (!st) return PublishError("undo_unavailable", "host", st.error().message(), e);
    Publish(kTypeDone, "", R"({"ok":true,"restored":true})", e);
  });
}

void Builtins::StartTurn(const Document& doc, const Envelope& e, std::string handle) {
  const AgentSessions& s = policy_.sessions;
  if (!s.offered || !s.run_turn) return PublishError("sessions_unavailable", "host", kSessionsUnavailable, e);
  auto ctx = Register(doc.path, e, kTurnBudget, "An AI edit is already running on this HTML file.");
  if (!ctx) return;
  Publish(kTypeAck, "", R"({"budgetMs":900000,"mode":"session"})", e);
  aiedit::Payload p = aiedit::DecodePayload(e.payload.value_or("")).value_or(aiedit::Payload{});
  SessionTurnRequest req{.document = doc.path,
                         .session_handle = std::move(handle),
                         .edit_id = p.edit_id,
                         .tag = p.tag,
                         .element_html = p.element_html,
                         .comment = p.comment,
                         .quote = p.quote,
                         .context_refs = p.context_refs};
  Spawn(doc.path, e, true, [this, c = *ctx, path = doc.path, e, req] {
    auto result = policy_.sessions.run_turn(c, req, [this, &e](const std::string& text) {
      Publish(kTypeStatus, text, std::nullopt, e);
    });
    base::Status ended = c.Err();
    c.Cancel();
    Unregister(path, e.id);
    if (!result) {
      if (!ended && ended.error().code() == base::kTimeout) {
        return PublishError("turn_timeout", "host",
                            "Stopped watching after 15 minutes, but later edits to this HTML file still save normally.",
                            e);
      }
      if ((!ended && ended.error().code() == base::kCanceled) || result.error().code() == base::kCanceled) {
        return PublishError("helper_cancelled", "host", "helper cancelled", e);
      }
      return PublishError("session_turn_failed", "application", result.error().message(), e);
    }
    std::string out = R"({"mode":)" + json::Quoted(result->mode) + R"(,"turnId":)" + json::Quoted(result->turn_id) +
                      R"(,"target":)" + json::Quoted(result->target) + R"(,"undoAvailable":)" +
                      (result->undo_available ? "true" : "false");
    if (!result->note.empty()) out += R"(,"note":)" + json::Quoted(result->note);
    Publish(kTypeDone, "", out + "}", e);
  });
}

void Builtins::StartPageTool(const Document& doc, const Envelope& e) {
  auto [allowed, askable] = AIEditFor(doc.path);
  if (!allowed) {
    if (askable) {
      if (policy_.ask_ai_edit) policy_.ask_ai_edit(doc.path);
      return PublishError("helper_not_granted", "host", kNotGranted, e);
    }
    return PublishError("helper_not_granted", "host", kEditingOff, e);
  }
  std::optional<std::string> prompt = policy_.page_tool_prompt ? policy_.page_tool_prompt() : std::nullopt;
  if (!prompt) return PublishError("helper_not_granted", "host", "this build has no tool prompt files", e);
  if (e.type == kTypeDescribe) {
    return PublishError("invalid_type", "host", "blockeditor-tool does not support wire/describe", e);
  }
  auto req = aiedit::ValidateToolRequest(e.payload.value_or(""));
  if (!req) return PublishError(req.error().code(), "application", req.error().message(), e);
  auto ctx = Register(doc.path, e, kEditBudget, "an AI request is already running on this document");
  if (!ctx) return;
  Publish(kTypeAck, "", R"({"budgetMs":300000,"mode":"jsonl"})", e);
  Publish(kTypeStatus, "Making your tool…", std::nullopt, e);
  Spawn(doc.path, e, true, [this, c = *ctx, path = doc.path, e, r = *req, p = *prompt] {
    aiedit::ToolRunOptions o;
    o.dir = base::filepath::Dir(path);
    if (policy_.ai_edit_engines) std::tie(o.default_engine, o.engines) = policy_.ai_edit_engines();
    o.mock = Mock();
    o.status = [this, &e](const std::string& text) { Publish(kTypeStatus, text, std::nullopt, e); };
    o.system_prompt = p;
    auto result = aiedit::RunTool(c, r, o);
    base::Status ended = c.Err();
    c.Cancel();
    Unregister(path, e.id);
    if (!result) {
      Failure f = Classify(result.error(), ended, "the tool did not finish within five minutes");
      return PublishError(f.code, f.source, f.text, e);
    }
    Publish(kTypeDone, "",
            R"({"requestId":)" + json::Quoted(e.id) + R"(,"artifact":)" + result->artifact + R"(,"state":)" +
                result->state + R"(,"model":)" + json::Quoted(result->model) + "}",
            e);
  });
}

}  // namespace fernwick::wire
