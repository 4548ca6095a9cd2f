// The hooks of the dashboard's served-document versions in the running
// host: a serving served folder's document reached through document
// access, its history from the folder's own bookkeeping, and restores
// written through the folder's commit host.
#pragma once

#include "core/shell/dashboard/served_versions.h"
#include "core/program/app_state/app.h"

namespace fernwick::host {

dashboard::ServedVersionHooks ServedVersionHooksFor(hoststate::App& a);

}  // namespace fernwick::host
