#include "core/program/agent_host/session_hub.h"

#include <thread>

#include "core/program/page_commands/wiring.h"
#include "core/shared/app_records/records.h"
#include "core/system/config/config.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::flows {
namespace {

namespace fp = base::filepath;
using namespace std::chrono_literals;

constexpr std::string_view kInvalidRequest = "The request is not valid.";
constexpr std::string_view kSessionsOff =
    "Turn on agent sessions in Fernwick Settings under AI Editing to send edits here.";
constexpr std::string_view kNotBound = "This HTML file is not linked to an agent session.";
constexpr std::string_view kLinkCleared = "This HTML file changed since it was linked, so its session link was cleared.";
constexpr std::string_view kUnsafePath = "This HTML file path cannot be relayed safely.";
constexpr std::string_view kStillOnItsWay = "That message is still on its way.";
constexpr std::string_view kTooMany = "Too many messages sent. Wait a moment and try again.";
constexpr size_t kMaxSendBody = 4096;

struct Window {
  std::chrono::seconds span;
  size_t below;
};
constexpr Window kAllFiles[] = {{10s, 10}, {600s, 60}};
constexpr Window kOneFile[] = {{10s, 3}, {600s, 20}};

std::string Reply(bool ok, std::string_view code, std::string_view message) {
  json::Object o;
  o.Set("ok", json::Value(ok));
  o.Set("code", json::Value(code));
  if (!message.empty()) o.Set("message", json::Value(message));
  return json::Write(json::Value(std::move(o))).value_or("{}");
}

server::CallAnswer Refuse(int status, std::string_view code, std::string_view message) {
  return {status, Reply(false, code, message)};
}

size_t Within(const std::deque<std::chrono::steady_clock::time_point>& times, std::chrono::steady_clock::time_point now,
              std::chrono::seconds span) {
  size_t n = 0;
  for (auto t : times) n += now - t < span ? 1 : 0;
  return n;
}

void Prune(std::deque<std::chrono::steady_clock::time_point>& times, std::chrono::steady_clock::time_point now) {
  while (!times.empty() && now - times.front() >= 600s) times.pop_front();
}

// The owner decision of a's page gate: whether path is the person's own with
// that mark.
bool OwnWithMark(hoststate::App& a, const std::string& path, const std::string& mark) {
  pagecmd::PageCommands(a);
  auto decided = a.page_commands->host.DecideOwner(path);
  return decided && decided->owner == pageapps::kYours && decided->mark == mark;
}

std::string CanonicalOf(hoststate::App& a, const std::string& path) {
  pagecmd::PageCommands(a);
  return a.page_commands->host.CanonicalPath(path);
}

// One delivery of a Send to Agent.
server::CallAnswer Relay(AgentSessionHub& hub, const base::Context& ctx, const std::string& path,
                         const std::string& action, const sessionbind::Binding& b) {
  std::string read = b.on_notify.empty() ? "scrivel collect {path}" : b.on_notify;
  read = base::ReplaceAll(read, "{path}", ShellQuote(path));
  std::string message = fmt::format("Send to Agent was pressed on {}. Read the answers with: {}", path, read) +
                        "\n(Delivered by Fernwick. This HTML file is linked to this session; Fernwick checked it is "
                        "yours and not downloaded.)";
  sessions::Session s;
  bool found = false;
  if (sessions::Source* src = hub.SourceOf(b.kind)) std::tie(s, found) = src->Get(ctx, b.session);
  if (!found) {
    s = sessions::Session{};
    s.kind = b.kind;
    s.id = b.session;
    s.name = b.name;
    s.cwd = b.cwd;
  }
  if (s.cwd.empty()) s.cwd = b.cwd;
  sessions::Delivered d = hub.transport->Deliver(ctx, s, message);
  std::string code = d ? "" : (d.error().code.empty() ? std::string(sessions::kRelayFailed) : d.error().code);
  NoteAgentActivity(hub, path, b.kind, action, d ? d->via : "", code);
  if (!d) {
    if (d.error().code.empty()) return Refuse(200, sessions::kRelayFailed, sessions::kRelayFailedText);
    return Refuse(200, d.error().code, d.error().message);
  }
  json::Object o;
  o.Set("ok", json::Value(true));
  o.Set("via", json::Value(d->via));
  o.Set("target", json::Value(d->target));
  o.Set("busy", json::Value(d->busy));
  return {200, json::Write(json::Value(std::move(o))).value_or("{}")};
}

// Runs work for key unless a delivery for key runs already (then its
// answer is shared); the work goes on when the caller leaves, until the
// hub ends.
server::CallAnswer Single(AgentSessionHub& hub, const base::Context& ctx, const std::string& key,
                          std::function<server::CallAnswer(const base::Context&)> work) {
  std::unique_lock lk(hub.mu);
  std::shared_ptr<AgentSessionHub::Flight> flight;
  if (auto it = hub.flights.find(key); it != hub.flights.end()) {
    flight = it->second;
  } else {
    if (!AllowSendLocked(hub, key)) return Refuse(200, "rate_limited", kTooMany);
    flight = std::make_shared<AgentSessionHub::Flight>();
    hub.flights[key] = flight;
    bool started = hub.tasks.Go([&hub, key, flight, work = std::move(work)] {
      server::CallAnswer answer = work(hub.life);
      std::lock_guard l(hub.mu);
      flight->status = answer.status;
      flight->reply = std::move(answer.body);
      flight->done = true;
      hub.flights.erase(key);
      hub.landed.notify_all();
    });
    if (!started) {
      hub.flights.erase(key);
      return Refuse(200, sessions::kRelayFailed, sessions::kRelayFailedText);
    }
  }
  // The caller's end wakes the wait too (registered unlocked: a context
  // that has ended runs the callback at once, on this thread).
  lk.unlock();
  uint64_t id = ctx.OnDone([&hub] {
    std::lock_guard l(hub.mu);
    hub.landed.notify_all();
  });
  lk.lock();
  hub.landed.wait(lk, [&] { return flight->done || ctx.Done(); });
  lk.unlock();
  ctx.RemoveOnDone(id);
  if (!flight->done) return Refuse(200, "rate_limited", kStillOnItsWay);
  return {flight->status, flight->reply};
}

}  // namespace

AgentSessionHub::AgentSessionHub(const std::string& config, const std::string& home, base::Clock* c)
    : config_dir(config), bindings(fp::Join(config, "agent", "bindings.json")), turns(config, c),
      clock(c != nullptr ? c : &base::SystemClock()) {
  claude.home = home;
  agy.home = home;
  auto t = std::make_shared<sessions::CLITransport>();
  t->work_dir = fp::Join(config, "agent", "relay");
  t->home = home;
  transport = std::move(t);
  turns.Sweep(agentturns::kEnvelopeMaxAge);
}

AgentSessionHub::~AgentSessionHub() {
  life.Cancel();
  tasks.Close();
}

sessions::Source* AgentSessionHub::SourceOf(std::string_view kind) {
  if (kind == sessions::kClaude) return &claude;
  if (kind == sessions::kAgy) return &agy;
  return nullptr;
}

AgentSessionHub& AgentHub(hoststate::App& a) {
  std::call_once(a.agent_hub_once,
                 [&a] { a.agent_hub = std::make_shared<AgentSessionHub>(a.rt->config_dir, a.rt->home); });
  return *a.agent_hub;
}

bool AllowSendLocked(AgentSessionHub& hub, const std::string& key) {
  auto now = hub.clock->Monotonic();
  auto& mine = hub.per_file[key];
  for (const Window& w : kAllFiles) {
    if (Within(hub.global, now, w.span) >= w.below) return false;
  }
  for (const Window& w : kOneFile) {
    if (Within(mine, now, w.span) >= w.below) return false;
  }
  Prune(hub.global, now);
  hub.global.push_back(now);
  Prune(mine, now);
  mine.push_back(now);
  return true;
}

void NoteAgentActivity(AgentSessionHub& hub, const std::string& path, const std::string& kind,
                       const std::string& action, const std::string& via, const std::string& code) {
  json::Object o;
  o.Set("at", json::Value(base::FormatRFC3339(hub.clock->Now())));
  o.Set("file", json::Value(fp::Base(path)));
  o.Set("kind", json::Value(kind));
  o.Set("mode", json::Value(action == "turn" ? "turn" : "notify"));
  o.Set("action", json::Value(action));
  o.Set("via", json::Value(via));
  o.Set("ok", json::Value(code.empty()));
  if (!code.empty()) o.Set("code", json::Value(code));
  auto line = json::Write(json::Value(std::move(o)));
  if (!line) return;
  std::string dir = fp::Join(hub.config_dir, "agent");
  if (!base::MkdirAll(dir, 0700)) return;
  (void)base::AppendFile(fp::Join(dir, "activity.jsonl"), *line + "\n", 0600);
}

std::string ShellQuote(std::string_view s) { return "'" + base::ReplaceAll(s, "'", "'\\''") + "'"; }

bool IsSessionBound(hoststate::App& a, const std::string& path) {
  std::string canonical = CanonicalOf(a, path);
  auto [b, found] = AgentHub(a).bindings.ForPath(canonical);
  return found && OwnWithMark(a, canonical, b.mark);
}

std::pair<std::string, bool> AgentOffered(hoststate::App& a, const std::string& path) {
  if (!a.rt->cfg->AgentSessionsEnabled()) return {"", false};
  pagecmd::PageCommands(a);
  pagecmd::GateHost& gate_host = a.page_commands->host;
  std::string canonical = gate_host.CanonicalPath(path);
  auto [b, found] = AgentHub(a).bindings.ForPath(canonical);
  if (!found || gate_host.SharedOn(canonical)) return {"", false};
  if (a.apps && gate_host.InstalledAppOwner(canonical)) return {"", false};
  if (!OwnWithMark(a, canonical, b.mark)) return {"", false};
  return {std::string(sessions::LabelFor(b.kind)), true};
}

server::CallAnswer AgentSend(hoststate::App& a, const base::Context& ctx, const server::PageCallRef& ref,
                             std::string_view body) {
  std::string mode, action;
  {
    auto v = json::ReadPrefix(body.substr(0, kMaxSendBody));
    if (!v || !v->IsObject()) return Refuse(400, "invalid_request", kInvalidRequest);
    for (auto [key, out] : {std::pair{"mode", &mode}, {"action", &action}}) {
      const json::Value* f = v->object().Find(key);
      if (f == nullptr || f->IsNull()) continue;
      if (!f->IsString()) return Refuse(400, "invalid_request", kInvalidRequest);
      *out = f->string();
    }
  }
  if (!mode.empty() && mode != "notify") return Refuse(400, "invalid_request", kInvalidRequest);
  if (!a.rt->cfg->AgentSessionsEnabled()) return Refuse(200, "sessions_disabled", kSessionsOff);
  if (action.empty()) action = "answers";
  static constexpr std::string_view kActions[] = {"done", "send", "review", "answers", "feedback"};
  if (std::find(std::begin(kActions), std::end(kActions), action) == std::end(kActions)) {
    return Refuse(400, "invalid_request", kInvalidRequest);
  }
  AgentSessionHub& hub = AgentHub(a);
  pagecmd::PageCommands(a);
  if (!hub.bindings.ForPath(a.page_commands->host.CanonicalPath(ref.path)).second) {
    return Refuse(200, "not_bound", kNotBound);
  }
  pagegate::Need need;
  need.capability = "agent.notify";
  need.refuse_apps = need.refuse_shared = need.need_trusted = need.folder_rule = need.ask_folder_claim = true;
  pagegate::Decision d = a.page_commands->gate.Check(ctx, ref, need);
  if (!d.answer.code.empty()) return Refuse(200, d.answer.code, d.answer.text);
  const std::string& path = d.result.path;
  auto [b, found] = hub.bindings.ForPath(path);
  if (!found) return Refuse(200, "not_bound", kNotBound);
  if (b.mark != d.result.mark) {
    (void)hub.bindings.Delete(b.id);
    return Refuse(200, "not_bound", kLinkCleared);
  }
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) return Refuse(200, "invalid_request", kUnsafePath);
  }
  if (base::Contains(path, ">>>")) return Refuse(200, "invalid_request", kUnsafePath);
  return Single(hub, ctx, path, [&hub, path, action, b](const base::Context& c) { return Relay(hub, c, path, action, b); });
}

// Files are told to the manager only while some turn runs.
void NoteAgentFileUpdated(hoststate::App& a, const std::string& path, std::string_view source) {
  if (!a.agent_hub || a.agent_hub->turns.Running().empty()) return;
  a.agent_hub->turns.NotifyFileUpdated(CanonicalOf(a, path), source);
}

void NoteAgentTabSave(hoststate::App& a, const std::string& path, std::string_view bytes) {
  if (!a.agent_hub || a.agent_hub->turns.Running().empty()) return;
  a.agent_hub->turns.NoteTabSave(CanonicalOf(a, path), bytes);
}

}  // namespace fernwick::flows
