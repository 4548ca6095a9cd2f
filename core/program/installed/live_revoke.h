// Telling an app's open window that powers were taken back.
#pragma once

#include <string>
#include <vector>

#include "core/program/app_state/app.h"

namespace fernwick::installed {

// Withdraws powers from the app's live window: through its session (its
// calls of those powers end "revoked", the picks of the removed folders, or
// all with all_picks, are forgotten, its menu-bar item and shortcuts go)
// and a "revoke" push listing them; false without a connected window.
bool TellRevoked(hoststate::App& a, const std::string& id, const std::vector<std::string>& powers,
                 bool all_picks = false, const std::vector<std::string>& roots = {});

}  // namespace fernwick::installed
