#include "core/program/installed/pause_apps.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "core/apps/app_files/window_files.h"
#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/session.h"
#include "core/apps/host/host.h"
#include "core/apps/declaration/spec_json.h"
#include "core/apps/store/store.h"
#include "core/program/services/lifecycle.h"
#include "core/program/services/manager_wiring.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Record;

namespace {

// One pause (or resume) of the apps at a time in this process.
std::mutex& SwitchMutex() {
  static std::mutex mu;
  return mu;
}

bool AppsOn(App& a) { return a.rt->cfg->PageAppsEnabled(); }

constexpr std::chrono::milliseconds kQuitStep{200};

}  // namespace

void StopStayedOpenApp(App& a, const std::string& id) {
  if (!a.bridge) return;
  if (std::shared_ptr<appbridge::AppSession> s = a.bridge->SessionOf(id)) {
    appfiles::FilesOf(*s)->relay.StopCommands("apps-off");
    s->DropOutsideWindow();
  }
}

void PausePageApps(App& a, const base::Context& stop, std::chrono::milliseconds wait) {
  if (!a.apps || a.apps->Closing() || !a.apps->stores().apps) return;
  std::lock_guard held(SwitchMutex());
  if (AppsOn(a)) return;
  svchost::CloseServiceManager(a);
  std::vector<Record> open;
  for (const Record& r : a.apps->stores().apps->List())
    if (!r.windowless && a.apps->WindowRunning(r.id)) open.push_back(r);
  {
    // Every window is asked at once; the pause ends with the slowest.
    std::vector<std::jthread> waits;
    waits.reserve(open.size());
    for (const Record& r : open) {
      waits.emplace_back([&a, &stop, r, wait] {
        if (AppsOn(a)) return;
        // The first look asks the window to quit; the later ones wait on
        // in short steps, so that the core's stop ends the wait.
        const auto until = std::chrono::steady_clock::now() + wait;
        bool closed = a.apps->QuitWindow(r.id, std::min<std::chrono::milliseconds>(wait, kQuitStep));
        while (!closed && !stop.Done() && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(kQuitStep);
          closed = !a.apps->WindowRunning(r.id);
        }
        if (closed || stop.Done() || AppsOn(a)) return;
        a.Logf("HTML file apps: {} stayed open after apps were turned off", r.name);
        StopStayedOpenApp(a, r.id);
      });
    }
  }
  if (a.rt->core) a.rt->core->Changed();
}

void ResumePageApps(App& a) {
  if (!a.apps || a.apps->Closing() || !a.apps->stores().apps) return;
  std::lock_guard held(SwitchMutex());
  for (const Record& r : a.apps->stores().apps->List()) {
    if (!r.IsService() || r.owner != pageapps::kYours || !r.code.pending.empty() || !r.provides) continue;
    pageapps::ServiceSpec spec;
    if (!pageapps::FromJson(*r.provides, &spec, json::DecodeOptions{}) || !spec.keep_running) continue;
    (void)a.tasks.Go("service " + r.service_name, [&a, r](const base::Context&) { svchost::EnsureServiceRunning(a, r); });
  }
}

}  // namespace fernwick::installed
