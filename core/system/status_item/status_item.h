// The tray's status item on Linux desktops: a StatusNotifierItem on the
// session bus whose menu is served as com.canonical.dbusmenu, registered
// with the desktop's StatusNotifierWatcher. Title, enabled and shown changes
// are sent as property updates; only added and removed items change the
// layout.
#pragma once

#include <memory>

#include "core/system/tray/facility.h"
#include "lib/base/error.h"

namespace fernwick::statusitem {

// Connects to the session bus and registers the item; an error saying why
// when there is no bus, no StatusNotifierWatcher or no host showing items.
base::Result<std::unique_ptr<tray::Facility>> Connect();

}  // namespace fernwick::statusitem
