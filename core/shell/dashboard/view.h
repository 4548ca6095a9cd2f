// The dashboard's view of a snapshot: the snapshot with the powers the
// dashboard may not use taken away. With native grants the "can" table of
// the host goes through the native rule (which keeps what the dashboard may
// start through a native confirmation); otherwise every power-granting
// action type is false in it, and every folder's "serve" is false with the
// reason "needs-app". The snapshot given in is never changed.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/shell/shell_api/wire.h"
#include "lib/base/error.h"

namespace fernwick::dashboard {

using CanRule = std::function<std::map<std::string, bool>(const std::map<std::string, bool>&)>;

// The dashboard's "can" table of the host's: through the native rule, or
// with every power-granting action type false.
std::map<std::string, bool> DashboardCan(std::map<std::string, bool> can, const CanRule& native);

// The view of a snapshot's JSON text; native is null without native grants.
// os chooses the wording of the "needs-app" reason.
base::Result<std::string> DashboardView(std::string_view snapshot_json, const CanRule& native, std::string_view os);
// The same for a snapshot with its revision.
base::Result<shellapi::SnapshotView> DashboardView(const shellapi::SnapshotView& s, const CanRule& native,
                                                   std::string_view os);

}  // namespace fernwick::dashboard
