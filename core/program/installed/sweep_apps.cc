#include "core/program/installed/sweep_apps.h"

#include "core/apps/host/host.h"
#include "core/apps/store/store.h"
#include "core/program/installed/app_access.h"
#include "core/program/installed/find_app.h"
#include "core/program/installed/trashed_apps.h"
#include "core/program/installed/uninstall_app.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Record;

namespace fp = base::filepath;

void HealPageAppLaunchers(App& a) {
  pageapps::Store* store = AppStore(a);
  if (!store) return;
  std::lock_guard building(a.apps->building());
  for (const Record& listed : store->List()) {
    if (a.apps->Closing()) return;
    auto r = store->Get(listed.id);
    if (r && !r->windowless) (void)HealLauncher(a, *r);
  }
}

void SweepPageApps(App& a) {
  pageapps::Store* store = AppStore(a);
  if (!store) return;
  std::lock_guard building(a.apps->building());
  for (const Record& listed : store->List()) {
    if (a.apps->Closing()) return;
    auto r = store->Get(listed.id);
    if (!r || r->windowless) continue;
    auto [found, healed] = HealLauncher(a, *r);
    if (found) continue;
    // A folder that is gone too (an apps folder removed, a disk not
    // mounted) keeps the app: only a deleted entry means the person let
    // the app go.
    if (r->launcher_path.empty() || !base::IsDir(fp::Dir(r->launcher_path))) continue;
    (void)ForgetApp(a, *r, TrashedLauncher(a.rt->home, *r));
  }
  EmptyTrashedApps(a);
}

void SweepSoon(App& a) {
  if (!AppStore(a)) return;
  auto wait = a.apps->ScheduleSweep(std::chrono::steady_clock::now());
  if (!wait) return;
  const bool started = a.tasks.Go("app sweep", [&a, wait = *wait](const base::Context& stop) {
    if (stop.WaitFor(wait) || a.apps->Closing()) {
      a.apps->SweepStarting();
      return;
    }
    a.apps->SweepStarting();
    SweepPageApps(a);
    a.apps->SweepEnded(std::chrono::steady_clock::now());
  });
  if (!started) a.apps->SweepStarting();
}

}  // namespace fernwick::installed
