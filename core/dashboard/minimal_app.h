// A small web application for builds that carry no other: one entry module
// that reads the page token from the "workspace-token" meta element, mounts
// into "#workspace-root", shows the summary of the dashboard's snapshot and
// follows its event stream. Its manifest lists the module as the only asset.
#pragma once

#include "core/dashboard/server.h"

namespace fernwick::dashboard {

const Files& MinimalAppFiles();

}  // namespace fernwick::dashboard
