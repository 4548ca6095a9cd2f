#include "core/program/services/lifecycle.h"

#include <optional>

#include "core/apps/bridge/errors.h"
#include "core/apps/declaration/parse.h"
#include "core/apps/declaration/service_script.h"
#include "core/apps/declaration/spec_json.h"
#include "core/apps/headless/texts.h"
#include "core/apps/host/host.h"
#include "core/apps/store/store.h"
#include "core/program/services/manager_wiring.h"
#include "core/program/services/service_spec.h"
#include "core/program/services/services.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "lib/base/strings.h"

namespace fernwick::svchost {

using hoststate::App;
using pageapps::Record;

namespace {

void Changed(App& a) {
  if (a.rt->core) a.rt->core->Changed();
}

bool Runs(std::string_view status) {
  return status == svcrun::kRunning || status == svcrun::kStarting || status == svcrun::kRestarting;
}

// The record of a windowless app with a service name, while apps run.
std::optional<Record> ServiceRecord(App& a, const std::string& id) {
  if (!a.services || !a.apps || !a.apps->stores().apps) return std::nullopt;
  auto r = a.apps->Get(id);
  if (!r || !r->IsService()) return std::nullopt;
  return r;
}

base::Error Plain(std::string_view text) { return base::Error(std::string(text), text); }

}  // namespace

void ReconcileHeadlessService(App& a, const std::string&, std::string_view bytes, const Record& given) {
  if (!a.services || !a.apps || !a.apps->stores().apps) return;
  auto r = a.apps->Get(given.id);
  if (!r || !r->windowless) return;
  const std::string hash = pageapps::ServiceCodeHash(bytes);
  const bool pending = !r->code.pending.empty();
  if (auto mgr = a.services->Manager()) {
    svcrun::State st = mgr->GetState(r->id);
    if (Runs(st.status) && (hash.empty() || hash != st.code_hash || pending))
      StopServiceWorker(a, r->id, kCodeChanged);
  }
  if (pending) return;
  auto decl = pageapps::ParseDeclaration(bytes);
  if (!decl || !decl->window.none || !decl->provides || !base::EqualFold(decl->provides->name, r->service_name))
    return;
  const pageapps::ServiceSpec& declared = *decl->provides;
  pageapps::ServiceSpec recorded;
  const bool same = r->provides && pageapps::FromJson(*r->provides, &recorded, json::DecodeOptions{}) &&
                    recorded == declared;
  if (!same) {
    auto st = a.apps->stores().apps->Update(r->id, [&](Record& now) { now.provides = pageapps::ToJson(declared); });
    if (!st) {
      a.Logf("Headless services: could not record what {} provides now: {}", r->name, st.error().message());
      return;
    }
    r = *st;
  }
  if (r->owner == pageapps::kYours && declared.keep_running) {
    (void)a.tasks.Go("service " + r->service_name, [&a, rec = *r](const base::Context&) { EnsureServiceRunning(a, rec); });
  }
}

void EnsureServiceRunning(App& a, const Record& r) {
  if (!a.rt->cfg->PageAppsEnabled()) return;
  auto mgr = EnsureServiceManager(a);
  if (!mgr) return;
  auto spec = ServiceSpecFor(a, r);
  if (!spec) {
    a.Logf("Headless services: {} was not started: {}", r.name, spec.error().message());
    return;
  }
  if (auto st = mgr->EnsureRunning(*spec); !st)
    a.Logf("Headless services: {} was not started: {}", r.name, st.error().message());
  Changed(a);
}

base::Status RestartHeadlessService(App& a, const std::string& id) {
  auto r = ServiceRecord(a, id);
  if (!r) return std::unexpected(Plain(kNoSuchApp));
  if (!a.rt->cfg->PageAppsEnabled()) return std::unexpected(Plain(kAppsOff));
  auto mgr = EnsureServiceManager(a);
  if (!mgr) return std::unexpected(Plain(kNoRunner));
  svcrun::Spec spec = TRY(ServiceSpecFor(a, *r));
  TakeServiceBridge(a, id);
  return mgr->Restart(spec);
}

base::Status StopHeadlessService(App& a, const std::string& id) {
  if (!ServiceRecord(a, id)) return std::unexpected(Plain(kNoSuchApp));
  StopServiceWorker(a, id, kStopped);
  return {};
}

base::Result<std::string> CallHeadlessService(App& a, const base::Context& ctx, const svcrun::Spec& spec,
                                              const std::string& op, std::string args,
                                              svcrun::CallerInfo caller, svcrun::Duration timeout,
                                              std::function<void(std::string_view)> on_progress,
                                              std::function<void()> on_sent,
                                              std::vector<std::string>* progress_with_answer, bool args_checked) {
  using svcrun::ServiceError;
  if (!a.services || !a.apps || !a.apps->stores().apps)
    return std::unexpected(ServiceError(svcrun::kNotInstalled, "HTML file apps are not available."));
  if (!a.rt->cfg->PageAppsEnabled())
    return std::unexpected(ServiceError(svcrun::kUnavailable, std::string(appbridge::kAppsOffMessage)));
  auto mgr = EnsureServiceManager(a);
  if (!mgr) return std::unexpected(ServiceError(svcrun::kNotInstalled, "This build cannot run background services."));
  svcrun::CallRequest req{.op = op, .args = std::move(args), .caller = std::move(caller), .timeout = timeout,
                          .on_progress = std::move(on_progress), .on_sent = std::move(on_sent),
                          .progress_with_answer = progress_with_answer, .args_checked = args_checked};
  auto got = mgr->Call(ctx, spec, req);
  Changed(a);
  return got;
}

bool BeginHeadlessService(App& a, const base::Context& ctx, const svcrun::Spec& spec, const std::string& op,
                          std::string args, svcrun::CallerInfo caller, svcrun::Duration timeout,
                          std::function<void(std::string_view)> on_progress, svcrun::CallDone done,
                          int others_fd, std::function<void()> on_sent) {
  if (!a.services || !a.apps || !a.apps->stores().apps || !a.rt->cfg->PageAppsEnabled()) return false;
  std::shared_ptr<svcrun::Manager> mgr = a.services->Manager();  // none is made here
  if (!mgr) return false;
  svcrun::CallRequest req{.op = op, .args = std::move(args), .caller = std::move(caller), .timeout = timeout,
                          .on_progress = std::move(on_progress), .on_sent = std::move(on_sent), .args_checked = true};
  return mgr->Begin(ctx, spec, req, [&a, done = std::move(done)](base::Result<std::string> r, std::vector<std::string> p) {
    done(std::move(r), std::move(p));
    Changed(a);
  }, others_fd);
}

}  // namespace fernwick::svchost
