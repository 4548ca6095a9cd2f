#include "core/program/installed/reseal_app.h"

#include <chrono>
#include <mutex>

#include "core/apps/host/host.h"
#include "core/apps/icons/page_icon.h"
#include "core/apps/launcher_paths/linux_paths.h"
#include "core/apps/launchers/apphost_key.h"
#include "core/apps/launchers/entry_reseal.h"
#include "core/apps/store/store.h"
#include "core/program/installed/find_app.h"
#include "core/system/detached/detached.h"
#include "core/system/file_refs/macfs.h"
#include "core/updates/state/state.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Record;

namespace fp = base::filepath;

namespace {

pageapps::Store* ResealStore(App& a) { return a.apps ? a.apps->stores().apps.get() : nullptr; }

// The icon file the entry names, drawn again from the app's name when it
// cannot be read; false when neither works.
bool EnsureIcon(const Record& r, const std::string& icon) {
  if (base::IsRegular(icon)) return true;
  auto png = pageapps::AppIconPNG(r.document_path, "", r.name);
  if (!png) return false;
  if (!base::MkdirAll(fp::Dir(icon), 0755)) return false;
  base::WriteOptions opts;
  opts.mode = 0644;
  return static_cast<bool>(base::WriteFileAtomic(icon, *png, opts));
}

// Rebuilds the entry of r (the store's record, entry found) under building.
void Rebuild(App& a, pageapps::Store& store, const Record& r) {
  const std::string entry = r.launcher_path;
  const std::string own_icon = pageapps::DesktopIconPath(a.rt->home, r.id);
  if (!EnsureIcon(r, own_icon)) return;
  auto self = update::InstallPath();
  if (!self) {
    a.Logf("Could not rebuild {} for this Fernwick: {}", r.name, self.error().message());
    return;
  }
  pageapps::DesktopSpec spec{r.id, r.name, pageapps::HostProgram(*self), pageapps::KeepCustomIcon(entry, own_icon)};
  auto staged = pageapps::StageDesktopEntry(entry, spec);
  if (!staged) {
    a.Logf("Could not rebuild {} for this Fernwick: {}", r.name, staged.error().message());
    return;
  }
  if (auto st = base::RenameExchange(*staged, entry); !st) {
    (void)base::Remove(*staged);
    a.Logf("Could not swap in the rebuilt {}: {}", r.name, st.error().message());
    return;
  }
  // From here the rebuilt entry has the entry's name and the old one lies
  // at the staged name.
  auto stored = store.Update(r.id, [](Record& x) {
    x.loader = pageapps::kDesktopLoader;
    x.cdhash.clear();  // a desktop entry carries no code signature
  });
  if (!stored) {
    if (base::RenameExchange(*staged, entry)) (void)base::Remove(*staged);
    return;
  }
  if (!macfs::Trash(*staged)) (void)base::Remove(*staged);
  pageapps::RefreshDesktopCache(fp::Dir(entry));
}

}  // namespace

bool UpdateStays(const std::string& config_dir) {
  auto st = update::ReadState(update::UpdatesDir(config_dir));
  if (!st) return false;
  if (!*st) return true;
  return (*st)->phase != "applying" && (*st)->phase != "rolledBack";
}

void ResealPageApp(App& a, const Record& given) {
  pageapps::Store* store = ResealStore(a);
  if (!store || !UpdateStays(a.rt->config_dir)) return;
  std::lock_guard building(a.apps->building());
  auto current = store->Get(given.id);
  if (!current || current->cdhash != given.cdhash || current->windowless) return;
  auto [found, r] = HealLauncher(a, *current);
  if (!found || a.apps->WindowRunning(r.id)) return;
  Rebuild(a, *store, r);
}

void RepairPageAppLaunchers(App& a, const base::Context& stop) {
  pageapps::Store* store = ResealStore(a);
  if (!store) return;
  const std::string updates = update::UpdatesDir(a.rt->config_dir);
  while (update::Unjudged(updates)) {
    if (stop.WaitFor(std::chrono::milliseconds(250)) || a.apps->Closing()) return;
  }
  for (const Record& listed : store->List()) {
    if (stop.Done() || a.apps->Closing()) return;
    if (listed.windowless || listed.launcher_path.empty()) continue;
    if (auto st = pageapps::WriteAppJSON(a.rt->home, listed.id, true); !st)
      a.Logf("HTML file apps: could not write the app.json of {}: {}", listed.name, st.error().message());
    {
      // A staged entry is only ever made under building: one found here was
      // left by a rebuild that was cut short.
      std::lock_guard building(a.apps->building());
      (void)pageapps::RemoveStagedEntry(listed.launcher_path);
    }
    if (listed.loader <= 0) ResealPageApp(a, listed);
  }
}

}  // namespace fernwick::installed
