// The tray's status item on Linux desktops: a StatusNotifierItem on the
// session bus whose menu is served as com.canonical.dbusmenu, registered
// with the desktop's StatusNotifierWatcher. Title, enabled and shown changes
// are sent as property updates; only added and removed items change the
// layout.
#pragma once

#include <memory>
#include <string>

#include "core/system/tray/facility.h"
#include "lib/base/error.h"

namespace fernwick::statusitem {

// Connects to the session bus and registers the item; an error saying why
// when there is no bus, no StatusNotifierWatcher or no host showing items.
base::Result<std::unique_ptr<tray::Facility>> Connect();

// The item of a program that is not Fernwick itself (an installed app's
// window): its own id, title and colour icon.
class AppItem : public tray::Facility {
 public:
  // The item's title, its tooltip's title, and the tooltip's text.
  virtual void SetLook(const std::string& title, const std::string& tooltip) = 0;
  // A colour icon of size x size pixels, ARGB32 in network byte order.
  virtual void SetPixmap(int size, const std::string& argb) = 0;
};

// As Connect, for an item whose id is id.
base::Result<std::unique_ptr<AppItem>> ConnectApp(const std::string& id);

}  // namespace fernwick::statusitem
