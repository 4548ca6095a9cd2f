#include "core/program/installed/live_revoke.h"

#include "core/apps/bridge/session.h"
#include "core/apps/host/host.h"

namespace fernwick::installed {

bool TellRevoked(hoststate::App& a, const std::string& id, const std::vector<std::string>& powers, bool all_picks,
                 const std::vector<std::string>& roots) {
  if (a.bridge) {
    if (auto s = a.bridge->SessionOf(id)) {
      s->Revoke(powers, all_picks, roots);
      return true;
    }
  }
  return a.apps && a.apps->TellRevoked(id, powers);
}

}  // namespace fernwick::installed
