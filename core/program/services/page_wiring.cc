#include "core/program/services/page_wiring.h"

#include <fmt/format.h>

#include "core/apps/bridge/errors.h"
#include "core/apps/declaration/spec_json.h"
#include "core/apps/host/host.h"
#include "core/apps/store/store.h"
#include "core/program/page_commands/wiring.h"
#include "core/program/services/lifecycle.h"
#include "core/program/services/service_spec.h"
#include "core/program/services/services.h"
#include "core/program/sites/anchors.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/paths/path_rules.h"
#include "core/trust/policy/policy.h"
#include "core/trust/questions/registry.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::svchost {
namespace fp = base::filepath;

using hoststate::App;

namespace {

std::expected<PageTarget, PageRefusal> ServiceForCall(App& a, const std::string& name) {
  const auto refuse = [](std::string_view code, std::string message = "") {
    return std::unexpected(PageRefusal{std::string(code), std::move(message)});
  };
  if (base::TrimSpace(name).empty()) return refuse(appbridge::kInvalid);
  if (!a.services || !a.apps || !a.apps->stores().apps) return refuse(appbridge::kServiceNotInstalled);
  if (!a.rt->cfg->PageAppsEnabled()) return refuse(appbridge::kUnavailable, std::string(appbridge::kAppsOffMessage));
  auto r = a.apps->stores().apps->ByServiceName(name);
  if (!r || r->owner != pageapps::kYours) return refuse(appbridge::kServiceNotInstalled);
  auto spec = ServiceSpecFor(a, *r);
  if (!spec) {
    std::string code = spec.error().code();
    if (code.empty()) return refuse(appbridge::kServiceNotInstalled);
    if (code == appbridge::kDismissed) code = std::string(appbridge::kCallerDenied);
    return refuse(code, spec.error().message());
  }
  PageTarget t{.service_id = r->id, .app_name = r->name, .spec = std::move(*spec)};
  pageapps::ServiceSpec declared;
  if (r->provides && pageapps::FromJson(*r->provides, &declared, json::DecodeOptions{})) t.summary = declared.summary;
  return t;
}

PageServiceDeps DepsOf(App& a) {
  pagecmd::PageCommands(a);
  pagecmd::Commands& commands = *a.page_commands;
  PageServiceDeps d;
  d.grants = [&a]() -> svcgrants::Store* { return a.services ? &a.services->Grants() : nullptr; };
  d.gate = &commands.gate;
  d.canonical = [&commands](const std::string& p) { return commands.host.CanonicalPath(p); };
  d.service_for = [&a](const std::string& name) { return ServiceForCall(a, name); };
  d.call = [&a](const base::Context& ctx, const PageTarget& t, const std::string& op, std::string args,
                const svcrun::CallerInfo& caller, svcrun::Duration limit,
                std::function<void(std::string_view)> on_progress) {
    // The page's calls reach here with their args checked against t.spec.
    return CallHeadlessService(a, ctx, t.spec, op, std::move(args), caller, limit, std::move(on_progress), {}, nullptr,
                               /*args_checked=*/true);
  };
  d.folder_origin = [&a](const pagecall::Ref& ref, const std::string& page) { return FolderOriginFor(a, ref, page); };
  d.shared_trusted_address = [&a](const pagecall::Ref& ref, const std::string& page) {
    return ref.root.empty() && flows::SharedTrustedAddress(a, page).has_value();
  };
  d.installed = [&a](const std::string& id) { return a.apps && a.apps->Get(id).has_value(); };
  d.ask = [&a](const base::Context& ctx, const confirm::Ask& ask) -> base::Result<confirm::Reply> {
    if (!a.questions) return confirm::Reply{"deny"};
    return a.questions->Ask(ctx, ask);
  };
  d.close_question = [&a](const std::string& id) {
    if (a.questions) a.questions->Close(id);
  };
  d.changed = [&a] {
    if (a.rt->core) a.rt->core->Changed();
  };
  d.log = [&a](const std::string& line) { a.Log(line); };
  d.log_app = [&a](const std::string& id, pageapps::Activity entry) {
    if (!a.apps) return;
    if (auto st = pageapps::Log(a.rt->config_dir, id, std::move(entry)); !st) {
      a.Logf("Could not write {}'s activity log: {}", id, st.error().message());
      return;
    }
    if (a.rt->core) a.rt->core->Changed();
  };
  d.log_call = [&a](const std::string& id, pageapps::Activity entry) {
    if (a.services) a.services->Calls().Add(id, std::move(entry));
  };
  d.full_access_warning = std::string(kFullAccessServiceText);
  return d;
}

}  // namespace

FolderOrigin FolderOriginFor(App& a, const pagecall::Ref& ref, const std::string& page) {
  pagecmd::PageCommands(a);
  pagegate::Host& host = a.page_commands->host;
  if (!ref.root.empty()) return {ref.canonical_root.empty() ? host.CanonicalPath(ref.root) : ref.canonical_root, true};
  const trust::Policy policy{a.rt->home, a.rt->guard};
  const std::string home = a.rt->home.empty() ? std::string() : host.CanonicalPath(a.rt->home);
  if (auto anchor = flows::TrustedAnchor(a, page)) {
    const std::string folder = host.CanonicalPath(*anchor);
    if (folder != home && !policy.IsPersonal(folder)) return {folder, true};
  }
  const std::string parent = host.CanonicalPath(fp::Dir(page));
  if (parent.empty() || parent == home || parent == "/" || home.empty()) return {};
  if (!pathrel::ContainWithinHome(home, parent).second) return {};
  if (policy.IsPersonal(parent) || policy.RefuseOwnFolder(parent)) return {};
  return {parent, false};
}

PageServices* PageServicesOf(App& a) {
  std::call_once(a.page_services_once, [&a] { a.page_services = std::make_shared<PageServices>(DepsOf(a)); });
  return a.page_services.get();
}

void InstallServiceCalls(App& a) {
  a.service_call = [&a](const base::Context& ctx, const pagecall::Ref& ref, std::string_view body) {
    return PageServicesOf(a)->Call(ctx, ref, body);
  };
  a.service_events = [&a](const base::Context& ctx, const pagecall::Ref& ref,
                          const std::function<bool(std::string_view)>& send) {
    PageServicesOf(a)->Events(ctx, ref, send);
  };
  a.service_caller_active = [&a](const std::string& path) { return IsServiceCallerActive(a, path); };
}

void ClosePageServices(App& a) { PageServicesOf(a)->Close(); }

bool IsServiceCallerActive(App& a, const std::string& path) {
  PageServices* pages = PageServicesOf(a);
  const std::string page = a.page_commands->host.CanonicalPath(path);
  if (a.services && a.services->Grants().HasActiveGrantForPath(page)) return true;
  return pages->HasActiveCallsFor(page);
}

void CancelPageCallsForGrant(App& a, const std::string& service_id, const std::string& origin, bool recursive) {
  PageServicesOf(a)->CancelCallsForGrant(service_id, origin, recursive);
}

}  // namespace fernwick::svchost
