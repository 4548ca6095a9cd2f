#include "core/program/front/dashboard.h"

#include "core/shell/planner/snapshot.h"
#include "core/system/config/config.h"
#include "core/trust/questions/registry.h"
#include "core/shell/state/core_state.h"
#include <sys/stat.h>

#include "core/shell/dashboard/app.h"
#include "core/shell/dashboard/folders.h"
#include "core/shell/webapp/carried.h"
#include "core/shell/webapp/catalogue.h"
#include "core/shell/dashboard/server.h"
#include "core/program/shell_side/dashboard_grants.h"
#include "core/program/shell_side/menu_tray.h"
#include "core/program/trusted/open.h"
#include "core/program/sites/sites.h"
#include "core/program/sites/tiers.h"
#include "core/system/platform/folder_identity.h"
#include "core/pages/session/file.h"
#include "core/trust/tiers/store.h"
#include "core/program/front/dashboard_documents.h"
#include "core/program/front/dashboard_served_versions.h"
#include "core/program/front/effect_support.h"
#include "core/served/front/forward.h"
#include "core/served/host/dashboard_api.h"
#include "core/served/host/host.h"
#include "core/pages/assets/favicon.h"
#include "core/served/service_link/link.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"

namespace fernwick::host {

using hoststate::App;

namespace {

// The dashboard interface's view of the running core.
class HostCore final : public dashboard::Core {
 public:
  explicit HostCore(App& a) : a_(a) {}
  shellapi::SnapshotView Snapshot() override { return a_.rt->core->Snapshot(); }
  appcore::Snapshot Built() override { return a_.rt->core->Built(); }
  shellapi::Outcome Do(const base::Context& ctx, const shellapi::Action& action) override {
    return a_.rt->core->Do(ctx, corestate::kCallerDashboard, action);
  }
  std::function<void()> Subscribe(std::shared_ptr<shellapi::Inbox> inbox) override {
    return a_.rt->core->Subscribe(std::move(inbox));
  }
  dashboard::CanRule NativeRule() override {
    if (!a_.native_grants) return nullptr;
    const bool apps = a_.apps != nullptr;
    return [apps](const std::map<std::string, bool>& can) { return desktop::NativeDashboardCan(can, apps); };
  }
  std::string OS() override { return a_.rt->core->OS(); }
  // Held sync conflicts come with the sync subsystem; none are held here.
  json::Value Conflicts() override { return json::Value::MakeArray(); }
  // The template catalogue is carried with the web application.
  json::Value Templates() override { return dashapp::CardsJSON(dashapp::CarriedCatalogue().Cards()); }

 private:
  App& a_;
};

// The folders the dashboard's folder routes reach: a serving served folder,
// else a trusted one, whose path is still the folder recorded.
std::optional<dashboard::FolderRecord> FindFolder(App& a, const std::string& id) {
  dashboard::FolderRecord rec;
  std::string identity;
  if (auto sf = a.rt->cfg->ServedFolderByID(id); sf && sf->Serving) {
    rec = {id, sf->Path, true, fmt::format("http://{}.{}:{}", sf->Name, appcore::kDashboardHost, a.rt->port.load())};
    identity = sf->Identity;
  } else {
    bool found = false;
    for (const config::TrustedFolder& t : a.rt->cfg->TrustedFolderList()) {
      if (t.ID != id) continue;
      rec = {id, t.Path, false, ""};
      identity = t.Identity;
      found = true;
      break;
    }
    if (!found) return std::nullopt;
  }
  struct stat st {};
  if (::stat(rec.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (!identity.empty() && !platform::MatchDirIdentity(rec.path, identity, a.rt->home).match) return std::nullopt;
  return rec;
}

dashboard::FolderHooks FolderHooksFor(App& a) {
  dashboard::FolderHooks h;
  h.find = [&a](const std::string& id) { return FindFolder(a, id); };
  h.trusted_address = [&a](const std::string& path) -> std::optional<std::string> {
    auto routed = flows::Route(a, path, server::session::ViaOpened);
    if (!routed) return std::nullopt;
    if (a.rt->core) a.rt->core->NoteOpen(path, "trusted", true);
    return routed->site->URL(routed->rel);
  };
  h.note_uploaded = [&a](const std::string& path) -> base::Status {
    const tier::Store* store = a.tiers ? a.tiers->Store() : nullptr;
    if (!store) return base::Ok();
    auto noted = store->NoteSeen(tier::ClosedPath(path), true);
    if (!noted) return std::unexpected(noted.error());
    return base::Ok();
  };
  // Synced folders and their histories come with the sync subsystem.
  h.history = [](const std::string&, const std::string&) -> std::optional<std::string> { return std::nullopt; };
  h.log = [&a](std::string_view line) { a.Log(line); };
  h.versions = ServedVersionHooksFor(a);
  return h;
}

// Forwarding of "/api/" outside "/api/app/" without a served-folder host.
void ServiceUnavailable(http::ResponseWriter& w, http::Request& r) {
  servedfront::WriteServiceUnavailable(w, r, servicelink::kServiceUnavailable);
}

}  // namespace

void StartDashboard(App& a) {
  if (!a.rt->core) return;
  auto core = std::make_shared<HostCore>(a);
  auto app = std::make_shared<dashboard::App>(*core, dashboard::FolderRoutes(FolderHooksFor(a)),
                                                    dashboard::DocumentRoutes(DocumentHooksFor(a)));
  http::Handler forward = a.served_host ? a.served_host->DashboardAPI() : http::Handler(ServiceUnavailable);
  dashboard::Options o;
  o.host = fmt::format("{}:{}", appcore::kDashboardHost, a.rt->port.load());
  o.api = servedhost::DashboardAPISplit(
      [core, app](http::ResponseWriter& w, http::Request& r) { app->ServeHTTP(w, r); }, std::move(forward));
  o.clean_mark = a.rt->cfg->CleanMark();
  o.files = &dashapp::LocalAppFiles();
  o.picture = [](std::string_view id) -> std::optional<std::string> {
    auto svg = dashapp::CarriedCatalogue().Picture(id);
    if (!svg) return std::nullopt;
    return std::string(*svg);
  };
  o.favicon = [](http::ResponseWriter& w, const http::Request& r, std::string_view name) {
    server::assets::ServeAppFavicon(w, r, name);
  };
  auto made = dashboard::Server::New(std::move(o));
  if (!made) {
    a.Logf("The workspace is unavailable: {}", made.error().message());
    return;
  }
  a.dashboard = std::move(*made);
  // With the core's own tray nothing else draws the pending questions: a new
  // one that wants attention now (a claim) opens the dashboard's Needs you.
  if (a.native_grants && !a.shell && a.questions) {
    a.questions->OnRaise([&a](const confirm::Ask&, bool again) {
      if (!again) OpenDashboardLater(a, "/needs-you");
    });
  }
}

void ServeDashboardRequest(App& a, http::ResponseWriter& w, http::Request& r) {
  if (!a.dashboard) return http::Error(w, "The workspace is unavailable", 503);
  a.dashboard->ServeHTTP(w, r);
}

bool DashboardOwnsPath(App& a, std::string_view path) {
  if (a.dashboard) return a.dashboard->Owns(path);
  return base::HasPrefix(path, "/api/") || path == "/enter";
}

std::optional<shellapi::Refusal> OpenDashboardPage(App& a, const std::string& route) {
  if (!a.dashboard) return EffectRefusal(a, "not-yet");
  auto url = a.dashboard->EntryURL(route);
  if (!url) {
    a.Logf("Could not open the dashboard: {}", url.error().message());
    return EffectRefusal(a, "bad-arguments");
  }
  flows::LaunchBrowser(a, *url);
  return std::nullopt;
}

void OpenDashboardLater(App& a, const std::string& route) {
  std::string args;
  json::Value v = json::Value::MakeObject().Set("route", route);
  if (auto text = json::Write(v)) args = *text;
  if (!a.tasks.Go("opening the dashboard", [&a, args](const base::Context&) {
        if (auto refused = desktop::TrayDo(a, "dashboard.open", args)) {
          a.Logf("Could not open the dashboard: {}", refused->code);
        }
      })) {
    a.Log("Could not start opening the dashboard");
  }
}

}  // namespace fernwick::host
