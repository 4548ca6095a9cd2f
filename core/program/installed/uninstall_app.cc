#include "core/program/installed/uninstall_app.h"

#include "core/apps/host/host.h"
#include "core/apps/icons/page_icon.h"
#include "core/apps/launcher_paths/linux_paths.h"
#include "core/apps/launchers/apphost_key.h"
#include "core/apps/launchers/desktop_entry.h"
#include "core/apps/store/ids.h"
#include "core/apps/store/names.h"
#include "core/apps/store/paths.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/app_access.h"
#include "core/program/installed/app_watch.h"
#include "core/program/installed/app_site.h"
#include "core/program/installed/find_app.h"
#include "core/program/installed/moved_document.h"
#include "core/program/installed/trashed_apps.h"
#include "core/program/services/manager_wiring.h"
#include "core/program/services/services.h"
#include "core/shell/state/core_state.h"
#include "core/system/detached/detached.h"
#include "core/system/file_refs/macfs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::installed {

using hoststate::App;

namespace {

// The error's code is the fixed text AppRefusalCode reads.
base::Error Refused(std::string_view text) { return base::Error("installed: " + std::string(text), text); }

}  // namespace

base::Status ForgetApp(App& a, const Record& r, const std::string& trashed_launcher) {
  auto& store = *a.apps->stores().apps;
  // An app from elsewhere leaves its page of a served folder kept apart.
  KeepApartAfter(a, CanonicalPath(r.document_path), r);
  // The record goes first: until it is gone the app is whole, with its
  // site, address, grants and data.
  if (auto st = store.Remove(r.id); !st) {
    a.Logf("HTML file apps: could not forget {}: {}", r.name, st.error().message());
    return st;
  }
  // Its service stops (a replacing install stopped it already), and its
  // stored answers go.
  svchost::StopServiceWorker(a, r.id, svchost::kUninstalled);
  if (r.windowless && a.services) {
    if (auto st = a.services->Grants().DeleteForService(r.id); !st)
      a.Logf("HTML file apps: could not forget the answers about {}: {}", r.name, st.error().message());
  }
  CloseAppSite(a, r.id);
  StopAppWatch(a, r.id);
  if (!r.address.empty()) RetireAppAddress(a, r.address);
  if (auto& grants = a.apps->stores().grants) {
    if (auto dropped = grants->Delete([&](const pageapps::Grant& g) { return g.app_id == r.id; }); !dropped)
      a.Logf("HTML file apps: could not forget the powers of {}: {}", r.name, dropped.error().message());
  }
  // What the window left, then the app's folder in config.
  std::vector<std::string> data = pageapps::AppDataPaths(a.rt->home, r.bundle_id);
  data.push_back(pageapps::AppDir(a.rt->config_dir, r.id));
  bool held = false;
  if (!trashed_launcher.empty()) {
    auto st = HoldTrashedData(a, r.id, trashed_launcher, std::chrono::system_clock::now(), data);
    if (!st) a.Logf("HTML file apps: could not keep {}'s data while it is in the Trash: {}", r.name, st.error().message());
    held = st.has_value();
  }
  if (!held) {
    (void)base::RemoveAll(data.back());
    for (size_t i = 0; i + 1 < data.size(); ++i) (void)base::RemoveAll(data[i]);
  }
  a.Logf("Uninstalled {}", r.name);
  MarkChanged(a);
  return {};
}

base::Status UninstallApp(App& a, const std::string& id, bool asked_by_window) {
  if (!a.apps || !a.apps->stores().apps) return std::unexpected(Refused(kNoSuchApp));
  auto r = a.apps->Get(id);
  if (!r) return std::unexpected(Refused(kNoSuchApp));
  if (r->windowless) return ForgetApp(a, *r);
  if (!asked_by_window && !a.apps->QuitWindow(id, kQuitWait)) return std::unexpected(Refused(kAppStillOpen));
  // The entry where the record says, else wherever it moved; one deleted
  // by hand leaves nothing to trash and the app is still forgotten.
  auto [found, healed] = HealLauncher(a, *r);
  if (found) TRY(macfs::Trash(healed.launcher_path));
  return ForgetApp(a, healed);
}

base::Status RenameApp(App& a, const std::string& id, const std::string& wanted) {
  if (!a.apps || !a.apps->stores().apps) return std::unexpected(Refused(kNoSuchApp));
  auto& store = *a.apps->stores().apps;
  auto r = a.apps->Get(id);
  if (!r) return std::unexpected(Refused(kNoSuchApp));
  if (auto [found, healed] = HealLauncher(a, *r); found) r = healed;
  const std::string cleaned = pageapps::CleanName(wanted);
  if (cleaned.empty()) return std::unexpected(Refused(kEmptyAppName));
  const std::string name = pageapps::SafeName(cleaned, r->name);
  if (name == r->name) return {};
  if (store.NameTaken(name, id)) return std::unexpected(Refused(kAppNameTaken));
  std::lock_guard building(a.apps->building());
  if (r->windowless) {
    TRY(store.Update(id, [&](Record& x) { x.name = name; }));
    MarkChanged(a);
    return {};
  }
  const bool running = a.apps->WindowRunning(id);
  if (running && !a.apps->QuitWindow(id, kQuitWait)) return std::unexpected(Refused(kAppStillOpen));

  // The new entry is staged beside the old one and renamed over it only once
  // the record holds the new name: until then the old entry stays the one
  // launcher of the app.
  auto self = TRY(update::InstallPath());
  const std::string folder = pageapps::DesktopAppsFolder(a.rt->home);
  const std::string entry = r->launcher_path.empty()
                                ? base::filepath::Join(folder, std::string(pageapps::kDesktopBundlePrefix) + id + ".desktop")
                                : r->launcher_path;
  pageapps::DesktopSpec spec{id, name, pageapps::HostProgram(self), pageapps::DesktopIconPath(a.rt->home, id)};
  TRY(base::MkdirAll(base::filepath::Dir(entry), 0755));
  const std::string staged =
      TRY(base::CreateTempFile(base::filepath::Dir(entry), ".rename-", pageapps::DesktopEntryText(spec), 0644));
  auto updated = store.Update(id, [&](Record& x) {
    x.name = name;
    x.launcher_path = entry;
  });
  if (!updated) {
    (void)base::Remove(staged);
    return std::unexpected(updated.error());
  }
  if (auto st = base::Rename(staged, entry); !st) {
    (void)base::Remove(staged);
    a.Logf("HTML file apps: could not rewrite the launcher of {}: {}", name, st.error().message());
  }
  if (auto st = pageapps::WriteAppJSON(a.rt->home, id); !st)
    a.Logf("HTML file apps: could not rewrite the launcher of {}: {}", name, st.error().message());
  // The icon follows the name when the page names none of its own.
  std::string page = base::ReadFile(r->document_path).value_or("");
  if (auto icon = pageapps::AppIconPNG(r->document_path, page, name)) {
    if (auto st = base::WriteFileAtomic(spec.icon, *icon, {.mode = 0644}); !st)
      a.Logf("HTML file apps: could not redraw the icon of {}: {}", name, st.error().message());
  }
  MarkChanged(a);
  if (running) {
    if (auto again = a.apps->Get(id)) TRY(a.apps->OpenWindow(*again, ""));
  }
  return {};
}

std::string AppRefusalCode(const base::Error& e) {
  const std::string_view m = e.code();
  if (m == kEmptyAppName) return "app-name-empty";
  if (m == kAppNameTaken) return "app-name-taken";
  if (m == kAppStillOpen) return "app-still-open";
  // Refusals that name themselves (a picked file's checks).
  for (std::string_view named : {"app-not-html", "file-missing", "file-outside-home", "failed"})
    if (m == named) return std::string(named);
  return "app-failed";
}

}  // namespace fernwick::installed
