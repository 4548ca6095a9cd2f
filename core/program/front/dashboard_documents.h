// The hooks of the dashboard's document routes in the running host: recent
// documents, their histories in the core's version store, and the sites
// that write them.
#pragma once

#include "core/shell/dashboard/documents.h"
#include "core/program/app_state/app.h"

namespace fernwick::host {

dashboard::DocumentHooks DocumentHooksFor(hoststate::App& a);

}  // namespace fernwick::host
