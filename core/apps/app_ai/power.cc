#include "core/apps/app_ai/power.h"

#include <cstdlib>

#include "core/apps/app_ai/errors.h"
#include "core/apps/app_ai/relay_link.h"
#include "core/apps/app_ai/worker_agent.h"
#include "core/apps/app_files/kept_roots.h"
#include "core/apps/app_files/window_files.h"
#include "core/apps/bridge/errors.h"
#include "core/apps/bridge/session.h"
#include "core/apps/host/host.h"
#include "core/apps/powers/judge.h"
#include "core/apps/store/grants.h"
#include "lib/base/filepath.h"
#include "lib/json/writer.h"

namespace fernwick::appai {

namespace {

using appbridge::AppCall;
using appbridge::AppSession;
using appbridge::CallContext;
using appbridge::CheckResult;

std::string JSONText(std::string_view s) { return json::Write(json::Value(s)).value_or("\"\""); }

// Whether the app holds full access now without being asked.
bool HoldsFullAccess(AppSession& s) {
  const appshost::Host* host = s.env().host;
  if (!host) return false;
  auto rec = host->Get(s.id());
  if (!rec) return false;
  auto [in, disk] = s.Input("full-access", "", *rec);
  return pageapps::Judge(disk, in).action == pageapps::Judgment::Proceed;
}

std::vector<pageapps::Grant> Rows(const AppSession& s) {
  const appshost::Host* host = s.env().host;
  if (!host || !host->stores().grants) return {};
  return host->stores().grants->Rows(s.id());
}

}  // namespace

bool AIPower::Mock() const {
  if (deps_.mock) return deps_.mock();
  const char* m = std::getenv("MOCK_MODEL");
  return m && std::string_view(m) == "1";
}

void AIPower::Call(AppSession& s, const CallContext& cc, AppCall& call, const pageapps::Frame& f) {
  if (call.method == "ask") return AskCall(s, cc, call, f);
  if (call.method == "use") return s.Use(call, "ai");
  if (call.method == "available") return Available(s, call);
  s.Fail(call.id, appbridge::kInvalid);
}

void AIPower::Available(AppSession& s, AppCall& call) {
  EngineSettings settings = deps_.settings ? deps_.settings() : EngineSettings{};
  const bool has_record = s.env().host && s.env().host->Get(s.id());
  Availability a = appai::Available(has_record ? Rows(s) : std::vector<pageapps::Grant>{}, settings,
                                    HoldsFullAccess(s), Mock());
  s.OkJSON(call.id, AvailabilityJSON(a));
}

void AIPower::AskCall(AppSession& s, const CallContext& cc, AppCall& call, const pageapps::Frame& f) {
  const appbridge::Env& env = s.env();
  appshost::Host* host = env.host;
  std::shared_ptr<appfiles::WindowFiles> files = appfiles::FilesOf(s);
  RelayLink worker(&files->relay, env.config_dir);
  WorkerAgent starter(&worker);
  pageapps::Record record;  // the allowed check's
  // Whether the app holds full access, judged on the facts of a check that
  // allowed without a question (none: read again when wanted).
  std::optional<bool> full_access;

  AskHooks h;
  h.app_id = s.id();
  h.check = [&](const base::Context&) -> std::optional<Refusal> {
    CheckResult r = s.Check(cc, "ai", "");
    if (r.kind == CheckResult::kAsk) {
      r = s.AskSmallPower(cc, r, {.power = "ai", .scope = "", .label = "", .keep_running = false});
    } else if (r.allowed()) {
      pageapps::Input in = r.input;
      in.Power = "full-access";
      in.Scope.clear();
      full_access = pageapps::Judge(r.disk, in).action == pageapps::Judgment::Proceed;
    }
    if (!r.allowed()) return Refusal{r.code, r};
    record = r.record;
    h.app_name = record.name;
    h.reads.document = record.document_path;
    h.document_dir = base::filepath::Dir(record.document_path);
    return std::nullopt;
  };
  h.reads.root = [&](const base::Context& ctx, const std::string& id) -> Refused<pageapps::Root> {
    std::optional<pageapps::Root> picked;
    {
      auto lock = s.Lock();
      const auto& picks = s.PicksLocked();
      if (auto it = picks.find(id); it != picks.end()) picked = it->second;
    }
    appfiles::KeptRoots kept{host ? host->stores().grants.get() : nullptr, &files->relay, env.config_dir};
    appfiles::HandleRoot root = appfiles::ResolveHandle(kept, ctx, picked, s.id(), id);
    if (!root.known) return std::unexpected(Refusal{UnknownRootCode(id), {}});
    CheckResult r = s.Check(cc, "files", root.scope);
    if (r.kind == CheckResult::kAsk) return std::unexpected(Refusal{std::string(kRevoked), {}});
    if (!r.allowed()) return std::unexpected(Refusal{r.code, r});
    return root.root;
  };
  h.reads.full_access = [&] { return full_access ? *full_access : HoldsFullAccess(s); };
  h.reads.count = [&](const std::string& what, std::string_view c) {
    if (deps_.count_files) deps_.count_files(s.id(), what, c);
  };
  h.reads.worker = &worker;
  h.reads.config = env.config_dir;
  h.note_read = [&](const ResolvedRead& read) {
    auto lock = s.Lock();
    // Taking one of these roots away stops the call.
    for (const auto& path : read.paths) call.reads.push_back(path);
    if (read.full_access) call.full_access = true;
  };
  h.mark_full_access = [&] {
    auto lock = s.Lock();
    call.full_access = true;
  };
  h.settings = [&] { return deps_.settings ? deps_.settings() : EngineSettings{}; };
  h.notice = [&](std::string_view n) {
    // The shells hear of it only when the notice really changes.
    if (!host || (n.empty() ? host->Notice() != kNoEngineNotice : host->Notice() == n)) return;
    if (n.empty()) {
      host->ClearNotice(std::string(kNoEngineNotice));
    } else {
      host->SetNotice(std::string(n));
    }
    if (env.changed) env.changed();
  };
  h.slots = &slots_;
  appbridge::Slot& answer_slot = s.bridge().AnswerSlot(s.id());
  h.hourly.turn = [&](const base::Context& ctx) -> std::optional<std::function<void()>> {
    if (!answer_slot.Take(ctx)) return std::nullopt;
    return [&answer_slot] { answer_slot.Free(); };
  };
  h.hourly.never = [&] {
    auto [in, disk] = s.Input("ai", std::string(kHourlyScope), record);
    return pageapps::Decide(in).kind == pageapps::PowerVerdict::Refused;
  };
  h.hourly.ask = [&](const base::Context&, const std::function<bool()>& precheck) {
    confirm::Ask q;
    q.kind = "appPower";
    q.scope = std::string(kHourlyPower);
    q.power = std::string(kHourlyPower);
    q.origin = record.owner == "yours" ? "mine" : "unknown";
    q.owner = record.owner;
    return s.Ask(cc, {precheck}, record, std::move(q)).choice;
  };
  h.hourly.allowed = [&] {
    if (env.log_app) env.log_app(s.id(), pageapps::Activity::Of("grant", std::string(kHourlyPower)));
  };
  h.hourly.said_never = [&] {
    if (host && host->stores().grants)
      (void)host->stores().grants->Answer(record, "ai", std::string(kHourlyScope), "never", false, "");
    if (env.log_app) env.log_app(s.id(), pageapps::Activity::Of("never", std::string(kHourlyPower)));
    if (env.changed) env.changed();
  };
  h.hourly.quiet = [&](std::chrono::seconds d) { s.bridge().QuietFor(s.id(), std::string(kHourlyPower), d); };
  h.start_run = [&](const std::string& engine, const std::string& label) -> std::function<void()> {
    if (!host) return nullptr;
    base::Context call_ctx = cc.ctx;
    std::string id = host->runs().Add({.app_id = s.id(),
                                       .app_name = record.name,
                                       .kind = "ai",
                                       .engine = engine,
                                       .label = label,
                                       .cancel_call = [call_ctx] {
                                         bool live = !call_ctx.Done();
                                         call_ctx.Cancel();
                                         return live;
                                       }});
    {
      auto lock = s.Lock();
      call.run = id;
    }
    if (env.changed) env.changed();
    return [host, id, &env] {
      host->runs().End(id);
      if (env.changed) env.changed();
    };
  };
  h.send_text = [&](std::string_view piece) { s.Event(call.id, "text", JSONText(piece)); };
  h.log = [&](pageapps::Activity a) {
    if (env.log_app) env.log_app(s.id(), std::move(a));
  };
  h.mock = Mock();
  std::shared_ptr<aitools::Service> tools = deps_.tools ? deps_.tools() : nullptr;
  if (tools) {
    h.tools_ask = [tools](const base::Context& ctx, const aitools::AskJob& job) { return tools->Ask(ctx, job); };
  }
  h.tools_starter = &starter;

  bool answered = false;
  h.answer = [&](const AskOutcome& o) {
    answered = true;
    Answer(s, cc, call, o);
  };
  AskOutcome o = appai::Ask(cc.ctx, f.args, h);
  if (!answered) Answer(s, cc, call, o);
}

void AIPower::Answer(AppSession& s, const CallContext& cc, AppCall& call, const AskOutcome& o) {
  switch (o.kind) {
    case AskOutcome::Kind::kOk:
      return s.OkJSON(call.id, o.value);
    case AskOutcome::Kind::kStopped:
      return s.Stopped(call);
    case AskOutcome::Kind::kRefuse:
      if (const auto* r = std::any_cast<CheckResult>(&o.refusal.verdict)) return s.Refuse(cc, call, *r);
      if (o.code == kStopped || cc.ctx.Done()) return s.Stopped(call);
      return s.Fail(call.id, o.code);
    case AskOutcome::Kind::kFail:
      return s.Fail(call.id, o.code);
  }
}

}  // namespace fernwick::appai
