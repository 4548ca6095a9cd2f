#include "core/program/services/page_calls.h"

#include <algorithm>
#include <charconv>
#include <exception>

#include <fmt/format.h>

#include "core/apps/bridge/errors.h"
#include "core/apps/declaration/op_args.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/scan.h"
#include "lib/json/writer.h"

namespace fernwick::svchost {
namespace fp = base::filepath;

namespace {

// s as a JSON string (no HTML escapes).
std::string Str(std::string_view s) { return json::Quoted(s); }

bool CallID(std::string_view id) {
  if (id.size() != 16) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A gate's refusal as the page hears it.
PageRefusal FromGate(const pagegate::Answer& a) {
  std::string code = a.code;
  if (code == pagegate::kDismissed) code = std::string(appbridge::kCallerDenied);
  if (code == "untrusted") code = std::string(appbridge::kCallerUntrusted);
  return {std::move(code), a.text};
}

// One event line: type, then id, data, ok, value, code and message, each
// only when set (ok whenever the event carries an outcome).
struct Event {
  std::string type, id, data;
  std::optional<bool> ok;
  std::string value, code, message;
  std::string Line() const {
    std::string out = "{\"type\":" + Str(type);
    if (!id.empty()) out += ",\"id\":" + Str(id);
    if (!data.empty()) out += ",\"data\":" + data;
    if (ok) out += *ok ? ",\"ok\":true" : ",\"ok\":false";
    if (!value.empty()) out += ",\"value\":" + value;
    if (!code.empty()) out += ",\"code\":" + Str(code);
    if (!message.empty()) out += ",\"message\":" + Str(message);
    return out + "}";
  }
};

}  // namespace

std::string PageOK(std::string_view raw) {
  return fmt::format(R"({{"ok":true,"value":{}}})", raw.empty() ? std::string_view("null") : raw);
}

std::string PageFail(std::string_view code, std::string_view message) {
  constexpr std::string_view kHead = R"({"ok":false,"code":)", kMessage = R"(,"message":)";
  std::string_view text = message.empty() ? appbridge::ErrorMessage(code) : message;
  std::string out;
  out.reserve(kHead.size() + code.size() + kMessage.size() + text.size() + 8);
  out.append(kHead);
  json::AppendQuoted(&out, code, json::Style::kGo, false);
  if (!text.empty()) {
    out.append(kMessage);
    json::AppendQuoted(&out, text, json::Style::kGo, false);
  }
  out.push_back('}');
  return out;
}

// The request body of a service call.
struct PageServices::Frame {
  std::string type, id, service, op, args;
  int64_t timeout_ms = 0;
};

struct PageServices::TabCall {
  std::string id, page, service_id, service_name, op;
  std::chrono::steady_clock::time_point started;
  base::Context ctx = base::WithCancel(base::Background());
  bool ended = false;
  std::chrono::steady_clock::time_point ended_at;
  bool ok = false;
  std::string value, code, message;
};

namespace {

// Absent fields stay empty; a field of the wrong kind fails the decode.
std::optional<std::string> DecodeString(const json::ScannedMember& m) {
  if (m.kind != json::Kind::kString) return std::nullopt;
  auto s = json::DecodeStringToken(m.value);
  if (!s) return std::nullopt;
  return *s;
}

}  // namespace

PageServices::PageServices(PageServiceDeps deps) : deps_(std::move(deps)) {}

PageServices::~PageServices() {
  Close();
  std::lock_guard lk(tasks_mu_);
  for (auto& [t, finished] : tasks_) t.join();
  tasks_.clear();
}

std::chrono::steady_clock::time_point PageServices::Now() const {
  return deps_.now ? deps_.now() : std::chrono::steady_clock::now();
}

svcgrants::Store* PageServices::Grants() const { return deps_.grants ? deps_.grants() : nullptr; }

std::pair<int, std::string> PageServices::Call(const base::Context& ctx, const pagecall::Ref& ref,
                                               std::string_view body) {
  try {
    return Dispatch(ctx, ref, body);
  } catch (const std::exception& e) {
    if (deps_.log) deps_.log(fmt::format("Service call: {}", e.what()));
  } catch (...) {
    if (deps_.log) deps_.log("Service call: unknown failure");
  }
  return {500, PageFail(appbridge::kIOError)};
}

std::pair<int, std::string> PageServices::Dispatch(const base::Context& ctx, const pagecall::Ref& ref,
                                                   std::string_view body) {
  Frame f;
  bool bad = false;
  auto kind = json::ScanTopLevel(body, [&](const json::ScannedMember& m) {
    std::string* field = m.key == "type"      ? &f.type
                         : m.key == "id"      ? &f.id
                         : m.key == "service" ? &f.service
                         : m.key == "op"      ? &f.op
                                              : nullptr;
    if (field) {
      if (auto s = DecodeString(m)) {
        *field = std::move(*s);
      } else {
        bad = true;
      }
    } else if (m.key == "args") {
      f.args = std::string(m.value);
    } else if (m.key == "timeoutMs") {
      int64_t n = 0;
      auto [p, ec] = std::from_chars(m.value.data(), m.value.data() + m.value.size(), n);
      if (m.kind != json::Kind::kNumber || ec != std::errc() || p != m.value.data() + m.value.size()) bad = true;
      f.timeout_ms = n;
    }
  });
  if (!kind || *kind != json::Kind::kObject || bad) return {400, PageFail(appbridge::kInvalid)};
  if (f.type != "describe" && f.type != "invoke" && f.type != "cancel" && f.type != "result")
    return {400, PageFail(appbridge::kInvalid)};
  const std::string page = ref.resolved ? ref.path : (deps_.canonical ? deps_.canonical(ref.path) : fp::Clean(ref.path));
  DismissFinished(Now());
  if (f.type == "describe") return {200, Describe(ctx, ref, page, f.service)};
  if (f.type == "invoke") return {200, Invoke(ctx, ref, page, f)};
  if (f.type == "cancel") return {200, CancelCall(page, f.id)};
  return {200, Result(page, f.id)};
}

std::string PageServices::Describe(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page,
                                   const std::string& name) {
  svcgrants::Store* grants = Grants();
  if (grants && grants->Err()) return PageFail(appbridge::kIOError);
  if (deps_.gate) {
    pagegate::Need need{.capability = "service.probe", .refuse_apps = true, .refuse_shared = true,
                        .need_trusted = true, .folder_rule = true};
    pagegate::Decision d = deps_.gate->Check(ctx, ref, need);
    if (!d.answer.code.empty()) {
      PageRefusal r = FromGate(d.answer);
      return PageFail(r.code, r.message);
    }
  }
  auto target = deps_.service_for(name);
  if (!target) return PageFail(target.error().code, target.error().message);
  if (grants) {
    auto row = grants->MatchForPath(target->service_id, page);
    if (row && row->answer == svcgrants::kNever) return PageFail(appbridge::kNever);
  }
  std::string ops;
  for (const auto& [op, spec] : target->spec.ops) {  // the map keeps names in byte order
    if (!ops.empty()) ops += ",";
    ops += Str(op);
  }
  return PageOK(fmt::format(R"({{"name":{},"ops":[{}],"summary":{}}})", Str(target->spec.name), ops,
                            Str(target->summary)));
}

std::string PageServices::Invoke(const base::Context& ctx, const pagecall::Ref& ref, const std::string& page,
                                 const Frame& f) {
  svcgrants::Store* grants = Grants();
  if (grants && grants->Err()) return PageFail(appbridge::kIOError);
  if (!CallID(f.id)) return PageFail(appbridge::kInvalid);
  if (f.args.size() > kMaxPageCallArgs) return PageFail(appbridge::kTooLarge);
  std::string mark;
  if (deps_.gate) {
    pagegate::Need need{.capability = "service", .refuse_apps = true, .refuse_shared = true, .need_trusted = true,
                        .folder_rule = true, .ask_folder_claim = true, .pinned = true};
    pagegate::Decision d = deps_.gate->Check(ctx, ref, need);
    if (!d.answer.code.empty()) {
      PageRefusal r = FromGate(d.answer);
      return PageFail(r.code, r.message);
    }
    mark = d.result.mark;
  }
  auto target = deps_.service_for(f.service);
  if (!target) return PageFail(target.error().code, target.error().message);
  auto op = target->spec.ops.find(f.op);
  if (op == target->spec.ops.end()) return PageFail(appbridge::kUnknownOp);
  if (auto valid = pageapps::ValidateOpArgs(op->second, f.args); !valid)
    return PageFail(appbridge::kInvalidArgs, valid.error().message());
  const CallerOrigins origins = OriginsForPage(ref, page);
  if (auto refused = AuthorizeCaller(ctx, ref, page, origins, *target, mark)) return PageFail(refused->code, refused->message);
  if (deps_.gate) {
    pagegate::Answer pinned = deps_.gate->CheckPinned(ctx, ref, page, true, "");
    if (!pinned.code.empty()) {
      PageRefusal r = FromGate(pinned);
      return PageFail(r.code, r.message);
    }
  }
  auto call = std::make_shared<TabCall>();
  {
    std::lock_guard lk(mu_);
    if (closing_) return PageFail(appbridge::kHostStopped);
    const std::string key = page + '\0' + f.id;
    if (calls_.contains(key)) return PageFail(appbridge::kInvalid);
    size_t running = 0;
    for (const auto& [k, c] : calls_)
      if (c->page == page && !c->ended) running++;
    if (running >= kMaxRunningPageCalls) return PageFail(appbridge::kBusy);
    if (!AllowRateLocked(target->service_id, page)) return PageFail(appbridge::kRateLimited);
    call->id = f.id;
    call->page = page;
    call->service_id = target->service_id;
    call->service_name = target->spec.name;
    call->op = f.op;
    call->started = Now();
    calls_[key] = call;
    live_++;
  }
  if (auto& log = deps_.log_call ? deps_.log_call : deps_.log_app) {
    pageapps::Activity call = pageapps::Activity::Of("service-call", f.op);
    call.root = fp::Base(page);
    log(target->service_id, std::move(call));
  }
  svcrun::Duration limit{};
  if (f.timeout_ms > 0)
    limit = std::min<svcrun::Duration>(std::chrono::milliseconds(std::min<int64_t>(f.timeout_ms, 900000)),
                                       kLongestPageCall);
  ReapTasks();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread task([this, call, args = f.args, t = std::move(*target), limit, finished]() mutable {
    Run(call, std::move(args), std::move(t), limit);
    finished->store(true);
  });
  {
    std::lock_guard lk(tasks_mu_);
    tasks_.emplace_back(std::move(task), finished);
  }
  return PageOK(fmt::format(R"({{"id":{}}})", Str(f.id)));
}

void PageServices::Run(std::shared_ptr<TabCall> call, std::string args, PageTarget target, svcrun::Duration limit) {
  base::Result<std::string> got = std::unexpected(base::Error("service_failed"));
  try {
    const svcrun::CallerInfo caller{.kind = "page", .label = fp::Base(call->page),
                                    .origin = std::string(svcgrants::kFileOrigin) + call->page};
    got = deps_.call(call->ctx, target, call->op, std::move(args), caller, limit,
                     [this, call](std::string_view data) {
                       Publish(call->page, Event{.type = "progress", .id = call->id, .data = std::string(data)}.Line());
                     });
  } catch (const std::exception& e) {
    got = std::unexpected(base::Error(e.what()));
  } catch (...) {
    got = std::unexpected(base::Error("unknown failure"));
  }
  Event ev{.type = "result", .id = call->id};
  {
    std::lock_guard lk(mu_);
    call->ended = true;
    call->ended_at = Now();
    if (got) {
      call->ok = true;
      call->value = *got;
    } else if (!got.error().code().empty()) {
      call->code = got.error().code();
      call->message = got.error().message();
    } else {
      call->code = std::string(appbridge::kServiceFailed);
      call->message = got.error().message();
    }
    ev.ok = call->ok;
    ev.value = call->value;
    ev.code = call->code;
    ev.message = call->message;
  }
  Publish(call->page, ev.Line());
  call->ctx.Cancel();
  std::lock_guard lk(mu_);
  live_--;
  live_cv_.notify_all();
}

void PageServices::ReapTasks() {
  std::vector<std::thread> done;
  {
    std::lock_guard lk(tasks_mu_);
    for (auto it = tasks_.begin(); it != tasks_.end();) {
      if (it->second->load()) {
        done.push_back(std::move(it->first));
        it = tasks_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (std::thread& t : done) t.join();
}

void PageServices::Publish(const std::string& page, const std::string& line) { tabs_.Publish(page, line); }

std::string PageServices::CancelCall(const std::string& page, const std::string& id) {
  std::lock_guard lk(mu_);
  auto it = calls_.find(page + '\0' + id);
  if (it == calls_.end()) return PageFail("unknown_call", "");
  if (!it->second->ended) it->second->ctx.Cancel();
  return PageOK("");
}

std::string PageServices::Result(const std::string& page, const std::string& id) {
  std::string value, code, message;
  {
    std::lock_guard lk(mu_);
    auto it = calls_.find(page + '\0' + id);
    if (it == calls_.end()) return R"({"ok":false,"code":"unknown_call"})";
    const TabCall& c = *it->second;
    if (!c.ended) return R"({"ok":false,"code":"running"})";
    if (c.ok) {
      value = c.value;
    } else {
      code = c.code;
      message = c.message;
    }
  }
  return code.empty() ? PageOK(value) : PageFail(code, message);
}

bool PageServices::AllowRateLocked(const std::string& service_id, const std::string& page) {
  const auto now = Now();
  auto& times = rates_[service_id + '\0' + page];
  std::erase_if(times, [&](auto t) { return now - t >= std::chrono::seconds(60); });
  if (times.size() >= kPageCallsPerMinute) return false;
  times.push_back(now);
  return true;
}

void PageServices::DismissFinished(std::chrono::steady_clock::time_point now) {
  std::lock_guard lk(mu_);
  std::erase_if(calls_, [&](const auto& e) { return e.second->ended && now - e.second->ended_at > kKeepFinishedCalls; });
  // Rate windows with nothing left in the last minute go too.
  std::erase_if(rates_, [&](const auto& e) {
    return e.second.empty() || now - e.second.back() >= std::chrono::seconds(60);
  });
}

bool PageServices::HasActiveCallsFor(const std::string& page) {
  std::lock_guard lk(mu_);
  for (const auto& [k, c] : calls_)
    if (c->page == page && !c->ended) return true;
  return false;
}

void PageServices::Events(const base::Context& ctx, const pagecall::Ref& ref,
                          const std::function<bool(std::string_view line)>& send) {
  const std::string page = ref.resolved ? ref.path : (deps_.canonical ? deps_.canonical(ref.path) : fp::Clean(ref.path));
  tabs_.Serve(ctx, done_, page, kServiceEventPing, send);
}

void PageServices::Close() {
  std::vector<base::Context> cancel;
  bool was_closing;
  {
    std::lock_guard lk(mu_);
    was_closing = closing_;
    closing_ = true;
    for (const auto& [k, c] : calls_)
      if (!c->ended) cancel.push_back(c->ctx);
  }
  for (base::Context& c : cancel) c.Cancel();
  if (was_closing) return;
  {
    std::unique_lock lk(mu_);
    live_cv_.wait_for(lk, kCloseWait, [&] { return live_ == 0; });
  }
  done_.Cancel();
}

void PageServices::CancelCallsForGrant(const std::string& service_id, const std::string& origin, bool recursive) {
  std::vector<base::Context> cancel;
  {
    std::lock_guard lk(mu_);
    std::string folder;
    const bool is_folder = base::HasPrefix(origin, svcgrants::kFolderOrigin);
    if (is_folder) {
      folder = origin.substr(svcgrants::kFolderOrigin.size());
      if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    }
    for (const auto& [k, c] : calls_) {
      if (c->ended || c->service_id != service_id) continue;
      bool covered = origin == std::string(svcgrants::kFileOrigin) + c->page;
      if (!covered && is_folder) {
        covered = recursive ? (c->page == folder || base::HasPrefix(c->page, folder + "/"))
                            : fp::Dir(c->page) == folder;
      }
      if (covered) cancel.push_back(c->ctx);
    }
  }
  for (base::Context& c : cancel) c.Cancel();
}

}  // namespace fernwick::svchost
