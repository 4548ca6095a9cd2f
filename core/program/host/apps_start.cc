#include "core/program/host/apps_start.h"

#include "core/program/host/apps_bridge.h"
#include "core/program/front/effect_support.h"

#include "core/apps/channel/socket_path.h"
#include "core/apps/host/host.h"
#include "core/apps/store/open.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_activity.h"
#include "core/program/installed/app_policy.h"
#include "core/program/installed/app_watch.h"
#include "core/program/installed/uninstall_app.h"
#include "core/program/installed/app_windows.h"
#include "core/program/installed/sweep_apps.h"
#include "core/program/installed/trashed_apps.h"
#include "core/program/installed/install_app.h"
#include "core/program/installed/launch.h"
#include "core/program/installed/locate_app.h"
#include "core/program/installed/open_app.h"
#include "core/program/installed/reseal_app.h"
#include "core/program/services/services.h"
#include "core/program/sites/tiers.h"
#include "core/system/config/config.h"

namespace fernwick::host {

void StartPageApps(hoststate::App& a) {
  pageapps::SeenLookup seen;
  if (std::shared_ptr<flows::Tiers> tiers = a.tiers) {
    seen = [tiers](const std::string& path) {
      const tier::Store* store = tiers->Store();
      return store ? store->Seen(path).first : tier::SeenRecord{};
    };
  }
  auto stores = pageapps::Open(a.rt->config_dir, std::move(seen));
  if (!stores) {
    a.Logf("HTML file apps: {}", stores.error().message());
    a.apps = std::make_shared<appshost::Host>();
    return;
  }
  a.apps = std::make_shared<appshost::Host>(std::move(*stores));
  a.services = std::make_shared<svchost::Services>(
      a.rt->config_dir,
      [&a](const std::string& id, std::vector<pageapps::Activity> e) { installed::LogAppAll(a, id, std::move(e)); });
  installed::InitPageAppAddresses(a);
  installed::BackfillAppReach(a);
  a.apps->SetInstaller([&a](const std::string& path) { return installed::InstallPageApp(a, path); },
                       [&a](const std::string& path, bool from_app_window) {
                         return installed::PageAppOffer(a, path, from_app_window);
                       });
  a.apps->SetResolve([&a](const pageapps::Record& r) { return installed::ResolveLaunch(a, r); });
  a.apps->SetLocate(
      [&a](const pageapps::Record& r, const std::string& path) { return installed::LocatePageApp(a, r, path); });
  a.apps->SetReseal([&a](const pageapps::Record& r) { installed::ResealPageApp(a, r); });
  // A window's own Uninstall (its File menu, or its missing-file alert).
  a.apps->SetUninstall([&a](const pageapps::Record& r) { return installed::UninstallApp(a, r.id, true); });
  a.apps->SetOpenURL([&a](const pageapps::Record&, const std::string& url) { installed::OpenAppURL(a, url); });
  a.apps->SetReveal([&a](const pageapps::Record& r) {
    if (auto st = RevealPath(a, r.document_path); !st)
      a.Logf("HTML file apps: could not show {}: {}", r.document_path, st.error().message());
  });
  StartAppBridge(a);
  a.apps->SetChildExit([&a](const std::string& id, int code) { installed::AppWindowEnded(a, id, code); });
  auto log = [&a](const std::string& line) { a.Log(line); };
  if (auto st = a.apps->StartWindows(a.rt->config_dir, log); !st) {
    a.Logf("HTML file apps: cannot listen on {}: {}", pageapps::SocketPath(a.rt->config_dir), st.error().message());
  }
  // Entries moved while the core was away are found again once, entries
  // made before entries carried a loader version are rebuilt for this
  // program, and apps whose entry has left the Trash let their data go.
  installed::StartAppFileWatches(a);
  (void)a.tasks.Go("apps upkeep", [&a](const base::Context& stop) {
    installed::HealPageAppLaunchers(a);
    installed::RepairPageAppLaunchers(a, stop);
    installed::EmptyTrashedApps(a);
  });
}

std::string OpenApp(hoststate::App& a, const std::string& id, const std::string& activation_token) {
  std::optional<pageapps::Record> r = a.apps ? a.apps->Get(id) : std::nullopt;
  if (!r) return "No installed app has this id.";
  // With apps switched off the window still starts: its hello is answered
  // "appsOff", and the window tells the person so.
  if (auto st = a.apps->OpenWindow(*r, activation_token); !st) {
    a.Logf("HTML file apps: could not open {}: {}", r->name, st.error().message());
    return st.error().message();
  }
  return "ok";
}

}  // namespace fernwick::host
