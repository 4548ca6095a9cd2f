#include "core/apps/window_powers/handlers.h"

#include <algorithm>
#include <memory>
#include <variant>

#include "core/apps/host/host.h"
#include "core/apps/window_powers/checks.h"
#include "core/apps/window_powers/document.h"
#include "core/apps/window_powers/menu_bar.h"

namespace fernwick::windowpowers {

using appbridge::AppCall;
using appbridge::AppSession;
using appbridge::CallContext;
using appbridge::CheckResult;

namespace {

constexpr const char* kSmallPowers[] = {"menu-bar", "clipboard", "shortcuts", "always-on-top", "notifications"};

bool WindowMethod(std::string_view m) {
  return m == "focus" || m == "getBounds" || m == "setBadge" || m == "setTitle" || m == "setBounds";
}

void Changed(AppSession& s) {
  if (s.env().changed) s.env().changed();
}

void ReadDocument(AppSession& s, AppCall& call) {
  std::optional<pageapps::Record> r = s.env().host ? s.env().host->Get(s.id()) : std::nullopt;
  if (!r) return s.Fail(call.id, "revoked");
  DocumentRead read = ReadAppDocument(r->document_path);
  if (!read.code.empty()) return s.Fail(call.id, read.code);
  s.OkJSON(call.id, std::move(read.value));
}

void CountClipboardRead(AppSession& s) {
  appshost::Host* host = s.env().host;
  if (!host) return;
  if (auto entry = host->counts().ClipboardRead(s.id()); entry && s.env().log_app) s.env().log_app(s.id(), *entry);
}

}  // namespace

void AppPowerCall(AppSession& s, const CallContext& cc, AppCall& call, const pageapps::Frame& f) {
  const std::string& m = call.method;
  if (m == "use") return s.Use(call, "app");
  if (m == "readDocument") return ReadDocument(s, call);
  if (m == "setMenu") {
    if (!SetMenuOK(f.args)) return s.FailWith(call.id, "invalid", MenuMessage());
  } else if (!WindowMethod(m)) {
    return s.Fail(call.id, "invalid");
  } else if (!WindowArgsOK(m, f.args)) {
    return s.Fail(call.id, "invalid");
  }
  CheckResult r = s.Check(cc, "app", "");
  if (!r.allowed()) return s.Refuse(cc, call, r);
  s.Native(call.id);
}

void SmallPowerCall(AppSession& s, const CallContext& cc, AppCall& call, const pageapps::Frame& f) {
  if (call.method == "use") return s.Use(call, call.power);
  auto parsed = ParseSmall(call.power, call.method, f.args);
  if (auto* bad = std::get_if<ArgsRefusal>(&parsed)) return s.FailWith(call.id, bad->code, bad->message);
  PowerRequest req = std::get<PowerRequest>(std::move(parsed));
  const bool bar_set = call.power == "menu-bar" && call.method == "set";
  // Keeping the app running from the menu bar is a grant of its own; a set
  // that says nothing of it keeps the wish of the run going.
  const bool keep = bar_set && req.keep_running.value_or(!s.State<MenuBarRun>()->id().empty());
  if (keep) req.scope = "keep-running";
  if (!req.power.empty()) {
    CheckResult r = s.Check(cc, req.power, req.scope);
    if (r.kind == CheckResult::kAsk) r = s.AskSmallPower(cc, r, {req.power, req.scope, req.label, keep});
    if (!r.allowed()) return s.Refuse(cc, call, r);
    if (cc.ctx.Done()) return s.Stopped(call);
    if (req.power == "clipboard-read") CountClipboardRead(s);
  } else if (cc.ctx.Done()) {
    return s.Stopped(call);
  }
  if (call.power == "menu-bar") {
    if (keep) {
      StartMenuBarRun(s);
    } else {
      EndMenuBarRun(s);
    }
  }
  s.Native(call.id);
}

void StartMenuBarRun(AppSession& s) {
  appshost::Host* host = s.env().host;
  if (!host || s.Closed()) return;
  std::optional<pageapps::Record> r = host->Get(s.id());
  if (!r) return;
  std::weak_ptr<AppSession> weak = s.shared_from_this();
  // Stopping the run from the running-now list asks the window to quit.
  auto quit = [weak] {
    if (auto live = weak.lock()) live->Push("quit");
  };
  if (s.State<MenuBarRun>()->Start(host->runs(), *r, std::move(quit))) Changed(s);
}

void EndMenuBarRun(AppSession& s) {
  if (s.State<MenuBarRun>()->End()) Changed(s);
}

void Register(appbridge::Bridge& bridge) {
  bridge.Handle("app", &AppPowerCall);
  for (const char* power : kSmallPowers) bridge.Handle(power, &SmallPowerCall);
  appbridge::PartHooks hooks;
  hooks.load = [](AppSession& s) { EndMenuBarRun(s); };
  hooks.close = [](AppSession& s) {
    if (s.State<MenuBarRun>()->Close()) Changed(s);
  };
  hooks.revoke = [](AppSession& s, const std::vector<std::string>& powers) {
    if (std::find(powers.begin(), powers.end(), "menu-bar") != powers.end()) EndMenuBarRun(s);
  };
  hooks.outside_window = [](AppSession& s) { EndMenuBarRun(s); };
  bridge.AddPart(std::move(hooks));
}

}  // namespace fernwick::windowpowers
