#include "core/program/installed/app_access.h"

#include "core/apps/host/host.h"
#include "core/apps/store/store.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"

namespace fernwick::installed {

pageapps::Store* AppStore(hoststate::App& a) { return a.apps ? a.apps->stores().apps.get() : nullptr; }

bool CountsAsYours(hoststate::App& a, const pageapps::Record& r) {
  return r.owner == pageapps::kYours || a.rt->cfg->DangerAppsOn();
}

bool SharedOn(hoststate::App& a, const std::string& canonical) {
  return a.rt->cfg->SharedOn(canonical, [](const std::string& p) { return platform::DirIdentity(p); });
}

void MarkChanged(hoststate::App& a) {
  if (a.rt->core) a.rt->core->Changed();
}

}  // namespace fernwick::installed
