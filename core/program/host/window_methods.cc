#include "core/program/host/window_methods.h"

#include "core/apps/bridge/errors.h"
#include "core/apps/bridge/session.h"

namespace fernwick::host {

namespace {

void AppCall(appbridge::AppSession& s, const appbridge::CallContext& cc, appbridge::AppCall& call,
             const pageapps::Frame&) {
  if (call.method == "use") return s.Use(call, "app");
  if (call.method != "focus" && call.method != "getBounds") return s.Fail(call.id, appbridge::kUnavailable);
  appbridge::CheckResult r = s.Check(cc, "app", "");
  if (!r.allowed()) return s.Refuse(cc, call, r);
  s.Native(call.id);
}

}  // namespace

void RegisterWindowMethods(appbridge::Bridge& bridge) { bridge.Handle("app", &AppCall); }

}  // namespace fernwick::host
