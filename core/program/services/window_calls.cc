#include "core/program/services/window_calls.h"

#include <algorithm>
#include <charconv>
#include <expected>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "core/apps/bridge/errors.h"
#include "core/apps/bridge/session.h"
#include "core/apps/channel/server.h"
#include "core/apps/declaration/declaration.h"
#include "core/apps/declaration/op_args.h"
#include "core/apps/declaration/spec_json.h"
#include "core/apps/headless/service.h"
#include "core/apps/host/host.h"
#include "core/apps/service_grants/store.h"
#include "core/apps/store/store.h"
#include "core/program/services/lifecycle.h"
#include "core/program/services/service_spec.h"
#include "core/program/services/services.h"
#include "core/program/services/page_calls.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/still_files.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/json/scan.h"
#include "lib/json/writer.h"

namespace fernwick::svchost {

namespace {

using appbridge::AppCall;
using appbridge::AppSession;
using appbridge::CallContext;
using hoststate::App;
using pageapps::Record;
namespace codes = appbridge;

constexpr std::string_view kNeverText =
    "This page may never call this service. Remove the answer in Settings \u203a Apps to ask again.";
constexpr std::chrono::seconds kLongestLimit{900};

// The arguments of an invoke.
struct Invoke {
  std::string op, args;
  int64_t timeout_ms = 0;
};

std::optional<Invoke> DecodeInvoke(std::string_view text) {
  Invoke in;
  if (text.empty()) return in;
  bool bad = false;
  auto kind = json::ScanTopLevel(text, [&](const json::ScannedMember& m) {
    if (m.key == "op") {
      if (m.kind != json::Kind::kString) {
        bad = true;
      } else if (auto s = json::DecodeStringToken(m.value)) {
        in.op = *s;
      } else {
        bad = true;
      }
    } else if (m.key == "args") {
      in.args = std::string(m.value);
    } else if (m.key == "timeoutMs") {
      int64_t n = 0;
      auto [p, ec] = std::from_chars(m.value.data(), m.value.data() + m.value.size(), n);
      if (m.kind != json::Kind::kNumber || ec != std::errc() || p != m.value.data() + m.value.size()) bad = true;
      in.timeout_ms = n;
    }
  });
  if (!kind || *kind != json::Kind::kObject || bad) return std::nullopt;
  return in;
}

// {"name":…,"ops":[…],"summary":…}, members in that order.
std::string DescribeValue(const std::string& name, const svcrun::Spec& spec, const std::string& summary) {
  std::string ops;
  for (const auto& [op, s] : spec.ops) {  // the map keeps names in byte order
    if (!ops.empty()) ops += ",";
    ops += json::WriteScript(json::Value(op));
  }
  return fmt::format(R"({{"name":{},"ops":[{}],"summary":{}}})", json::WriteScript(json::Value(name)), ops,
                     json::WriteScript(json::Value(summary)));
}

bool SharedOn(App& a, const std::string& path) {
  return a.rt->cfg->SharedOn(path, [](const std::string& p) { return platform::DirIdentity(p); });
}

void Changed(App& a) {
  if (a.rt->core) a.rt->core->Changed();
}

// The stored answer for the calling app, which decides: nothing when none
// is stored; false for never (the call was answered); true for allow.
std::optional<bool> StoredServiceAnswer(App& a, AppSession& s, const AppCall& call, const std::string& origin,
                                        const Record& service) {
  auto row = a.services->Grants().Get(service.id, origin);
  if (!row) return std::nullopt;
  if (row->answer == svcgrants::kNever) {
    s.FailWith(call.id, codes::kNever, std::string(kNeverText));
    return false;
  }
  return true;
}

// Whether the calling app may call the service; when not, the call was
// answered already.
bool AuthorizeServiceCaller(App& a, AppSession& s, const CallContext& cc, AppCall& call, const std::string& origin,
                            const Record& caller, const Record& service, const svcrun::Spec& spec,
                            const std::string& summary) {
  svcgrants::Store& grants = a.services->Grants();
  const std::string power = std::string(pageapps::kServicePowerPrefix) + spec.name;
  auto stored = [&] { return StoredServiceAnswer(a, s, call, origin, service); };
  if (auto known = stored()) return *known;
  appbridge::Slot& slot = s.bridge().AskSlot(caller.id);
  if (!slot.Take(cc.ctx)) {
    s.Stopped(call);
    return false;
  }
  struct Free {
    appbridge::Slot& slot;
    ~Free() { slot.Free(); }
  } free_slot{slot};
  if (auto known = stored()) return *known;
  if (!cc.user && s.bridge().IsQuiet(caller.id, power)) {
    s.Fail(call.id, codes::kCallerDenied);
    return false;
  }
  confirm::Ask q;
  q.kind = "serviceCaller";
  q.raise = true;
  q.document = caller.document_path;
  q.program = caller.id;
  q.detail = service.name;
  q.power = power;
  q.scope = power;
  q.service_name = spec.name;
  q.service_summary = summary;
  for (const auto& [op, o] : spec.ops) q.service_ops.push_back(o.label);
  q.may_ask_for = spec.powers;
  q.answers = {"deny", "never", "allow-file"};
  if (std::find(spec.powers.begin(), spec.powers.end(), "full-access") != spec.powers.end()) {
    q.prefer_file = true;
    q.service_warning = std::string(kFullAccessServiceText);
  }
  confirm::Reply reply{"deny"};
  if (s.env().questions) {
    if (auto got = s.env().questions->Ask(cc.ctx, q)) reply = std::move(*got);
  }
  if (cc.ctx.Done()) {
    if (!reply.id.empty() && s.env().questions) s.env().questions->Close(reply.id);
    s.Stopped(call);
    return false;
  }
  if (!reply.id.empty() && s.env().questions) s.env().questions->Close(reply.id);
  const bool allow = reply.choice == "allow" || reply.choice == "allow-file";
  if (!allow && reply.choice != "never") {
    s.bridge().QuietFor(caller.id, power, appbridge::kQuietAfterDeny);
    s.Fail(call.id, codes::kCallerDenied);
    return false;
  }
  if (!a.apps->Get(service.id)) {
    s.Fail(call.id, codes::kServiceNotInstalled);
    return false;
  }
  svcgrants::Row row{.service_id = service.id,
                     .service_name = spec.name,
                     .caller_origin = origin,
                     .caller_label = caller.name,
                     .answer = std::string(allow ? svcgrants::kAllow : svcgrants::kNever),
                     .at = base::FormatRFC3339(std::chrono::system_clock::now())};
  auto put = grants.Put(row);
  if (!put) {
    a.Logf("Service calls: could not keep the answer for {}: {}", caller.name, put.error().message());
    if (allow) {
      s.Fail(call.id, codes::kIOError);
      return false;
    }
  }
  if (put && s.env().log_app) {
    pageapps::Activity answered = pageapps::Activity::Of(allow ? "grant" : "never", power);
    answered.end = origin;
    s.env().log_app(service.id, std::move(answered));
  }
  Changed(a);
  if (!allow) s.FailWith(call.id, codes::kNever, std::string(kNeverText));
  return allow;
}

// What a service call carries on with once its checks passed.
struct Checked {
  std::shared_ptr<CallTarget> target;
  std::shared_ptr<const svcrun::Spec> spec;
  Invoke in;
  std::string origin;
  svcrun::Duration limit{};
};

// How the checks of a call ended short of the call itself.
enum class Short { kAnswered, kWouldWait };
constexpr std::unexpected<Short> kAnswered{Short::kAnswered};
constexpr std::unexpected<Short> kWouldWait{Short::kWouldWait};

// The checks of a service call, made for every call. On the connection's
// reader (now), a check that would wait (a file to read, a question, a
// fix to offer) ends them with kWouldWait, nothing answered, for the
// call's own task to make them again; any other end answered the call.
std::expected<Checked, Short> CheckServiceCall(App& a, const OfferScriptFixFn& offer_fix, AppSession& s,
                                               const CallContext& cc, AppCall& call, const pageapps::Frame& f,
                                               bool now) {
  // Answers the call with code: the checks end there.
  auto fail = [&](std::string_view code) {
    s.Fail(call.id, code);
    return kAnswered;
  };
  const std::string name = f.power.substr(pageapps::kServicePowerPrefix.size());
  std::shared_ptr<const pageapps::Store> store = a.apps ? a.apps->stores().apps : nullptr;
  if (!store) return fail(codes::kRevoked);
  Checked c;
  // The records as the store has them now, looked up again only after a
  // change of the store; every check below is made for each call.
  c.target = a.services ? a.services->Targets().Of(store, s.id(), name) : ReadCallTarget(*store, s.id(), name);
  const std::optional<Record>& caller = c.target->caller;
  if (!caller) return fail(codes::kRevoked);
  if (caller->owner != pageapps::kYours) return fail(codes::kCallerUntrusted);
  if (SharedOn(a, caller->document_path)) return fail(codes::kSharedFolder);
  if (!caller->code.pending.empty()) return fail(codes::kCodeChanged);
  const pageapps::Loaded loaded = s.Loaded();
  if (loaded.Hash.empty()) {
    s.PushReload();
    return fail(codes::kCodeChanged);
  }
  if (std::find(loaded.Can.begin(), loaded.Can.end(), f.power) == loaded.Can.end()) return fail(codes::kNotDeclared);
  // One look at the watches serves both files the call depends on, the
  // caller's and the service's.
  base::StillLook look;
  std::optional<appbridge::DiskCode> known;
  if (now && !(known = s.KnownDiskCodeOf(caller->document_path, &look))) return kWouldWait;
  const appbridge::DiskCode disk = known ? std::move(*known) : s.DiskCodeOf(caller->document_path);
  if (!disk.hash.empty() && disk.hash != loaded.Hash && !caller->code.IsAccepted(disk.hash)) {
    s.PushReload();
    return fail(codes::kCodeChanged);
  }
  if (!disk.hash.empty() && std::find(disk.can.begin(), disk.can.end(), f.power) == disk.can.end())
    return fail(codes::kNotDeclared);
  if (!a.services) return fail(codes::kServiceNotInstalled);
  if (a.services->Grants().Err()) return fail(codes::kIOError);
  const std::optional<Record>& service = c.target->service;
  if (!service || service->owner != pageapps::kYours) return fail(codes::kServiceNotInstalled);
  if (now) {
    if (!(c.spec = KnownServiceSpecFor(*service, *c.target->spec, &look))) return kWouldWait;
  } else {
    auto shared_spec = SharedServiceSpecFor(a, *service, c.target->spec.get());
    if (!shared_spec) {
      if (shared_spec.error().code().empty()) return fail(codes::kUnavailable);
      s.FailWith(call.id, shared_spec.error().code(), shared_spec.error().message());
      return kAnswered;
    }
    c.spec = std::move(*shared_spec);
  }
  const svcrun::Spec& spec = *c.spec;
  c.origin = std::string(svcgrants::kAppOrigin) + caller->id;
  if (f.method == "describe" || f.method == "use") {
    auto row = a.services->Grants().Get(service->id, c.origin);
    if (row && row->answer == svcgrants::kNever) return fail(codes::kNever);
    s.OkJSON(call.id, DescribeValue(spec.name, spec, c.target->summary));
    return kAnswered;
  }
  if (f.method != "invoke") return fail(codes::kInvalid);
  if (!loaded.Unpinned.empty()) {
    if (now) return kWouldWait;  // the fix is offered from the call's task
    if (offer_fix) offer_fix(*caller, loaded);
    s.FailWith(call.id, codes::kUnpinnedScript, "", loaded.Unpinned.front());
    return kAnswered;
  }
  auto in = DecodeInvoke(f.args);
  if (!in) return fail(codes::kInvalid);
  auto op = spec.ops.find(in->op);
  if (op == spec.ops.end()) return fail(codes::kUnknownOp);
  if (in->args.size() > svcrun::kMaxArgBytes) return fail(codes::kTooLarge);
  if (auto valid = pageapps::ValidateOpArgs(op->second, in->args); !valid) {
    s.FailWith(call.id, codes::kInvalidArgs, valid.error().message());
    return kAnswered;
  }
  if (now) {
    // Only an answer stored already lets the call through here: a question waits.
    auto stored = StoredServiceAnswer(a, s, call, c.origin, *service);
    if (!stored) return kWouldWait;
    if (!*stored) return kAnswered;
  } else if (!AuthorizeServiceCaller(a, s, cc, call, c.origin, *caller, *service, spec, c.target->summary)) {
    return kAnswered;
  }
  if (in->timeout_ms > 0)
    c.limit = std::min<svcrun::Duration>(std::chrono::milliseconds(in->timeout_ms), kLongestLimit);
  c.in = std::move(*in);
  return c;
}

// The reply to a service call that ended: its progress read with the
// answer first, in one write with it (the window is woken once for both).
void AnswerServiceCall(AppSession& s, const CallContext& cc, const AppCall& call, base::Result<std::string> got,
                       std::vector<std::string> with_answer) {
  for (std::string& data : with_answer) s.Event(call.id, "progress", std::move(data), true);
  if (!got) {
    if (cc.ctx.Done()) return s.Stopped(call);
    if (!got.error().code().empty()) return s.FailWith(call.id, got.error().code(), got.error().message());
    return s.Fail(call.id, codes::kServiceFailed);
  }
  s.OkJSON(call.id, got->empty() ? "null" : *got);
}

// The call's line in the service's log.
void LogServiceCall(App& a, AppSession& s, const Checked& c) {
  if (!s.env().log_app) return;
  pageapps::Activity call = pageapps::Activity::Of("service-call", c.in.op);
  call.root = c.target->caller->name;
  a.services->Calls().Add(c.target->service->id, std::move(call));
}

void ServiceCall(App& a, const OfferScriptFixFn& offer_fix, AppSession& s, const CallContext& cc, AppCall& call,
                 const pageapps::Frame& f) {
  auto checked = CheckServiceCall(a, offer_fix, s, cc, call, f, /*now=*/false);
  if (!checked) return;
  Checked& c = *checked;
  // The call's line in the service's log is queued while the service
  // works on it, or after a call that never reached it.
  bool logged = false;
  auto log_call = [&] {
    if (std::exchange(logged, true)) return;
    LogServiceCall(a, s, c);
  };
  std::vector<std::string> with_answer;
  auto got = CallHeadlessService(a, cc.ctx, *c.spec, c.in.op, std::move(c.in.args),
                                 {.kind = "app", .label = c.target->caller->name, .origin = c.origin}, c.limit,
                                 [&s, id = call.id](std::string_view data) { s.Event(id, "progress", std::string(data)); }, log_call,
                                 &with_answer, /*args_checked=*/true);
  log_call();
  AnswerServiceCall(s, cc, call, std::move(got), std::move(with_answer));
}

// The call on the connection's reader: taken when its checks need nothing
// read or asked and the running service took the invoke at once; the
// service's reader then answers it.
bool ServiceCallNow(App& a, AppSession& s, const CallContext& cc, const std::shared_ptr<AppCall>& call,
                    const pageapps::Frame& f) {
  auto checked = CheckServiceCall(a, nullptr, s, cc, *call, f, /*now=*/true);
  if (!checked) return checked.error() == Short::kAnswered;
  Checked& c = *checked;
  auto self = s.shared_from_this();
  const bool begun = BeginHeadlessService(
      a, cc.ctx, *c.spec, c.in.op, c.in.args, {.kind = "app", .label = c.target->caller->name, .origin = c.origin},
      c.limit, [self, id = call->id](std::string_view data) { self->Event(id, "progress", std::string(data)); },
      [self, cc, call](base::Result<std::string> got, std::vector<std::string> with_answer) {
        AnswerServiceCall(*self, cc, *call, std::move(got), std::move(with_answer));
        call->ctx.Cancel();
      },
      // The answer of a small op most often comes before anything else: the
      // reader that took the call reads it too, with no other thread woken.
      pageapps::Server::IdleFd(),
      // The call's line is queued while the service works on it.
      [&] { LogServiceCall(a, s, c); });
  return begun;
}

}  // namespace

void RegisterServiceCalls(App& a, appbridge::Bridge& bridge, OfferScriptFixFn offer_fix) {
  bridge.HandlePrefix(std::string(pageapps::kServicePowerPrefix),
                      [&a, offer_fix = std::move(offer_fix)](AppSession& s, const CallContext& cc, AppCall& call,
                                                             const pageapps::Frame& f) {
                        ServiceCall(a, offer_fix, s, cc, call, f);
                      });
  bridge.HandlePrefixNow(std::string(pageapps::kServicePowerPrefix),
                         [&a](AppSession& s, const CallContext& cc, const std::shared_ptr<AppCall>& call,
                              const pageapps::Frame& f) { return ServiceCallNow(a, s, cc, call, f); });
}

}  // namespace fernwick::svchost
