// The desktop portal's file chooser (org.freedesktop.portal.FileChooser on
// the session bus): OpenFile for folders and files, SaveFile for a
// destination, with the pick's filters, the recovery's accept label and the
// suggested name. Blocking: run on a worker thread. GIO is loaded at run
// time, when a pick first asks.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/chooser_lists.h"

namespace fernwick::app::platform {

struct PortalAnswer {
  bool answered = false;  // false: no portal on the bus, nothing asked
  std::optional<std::string> path;
};

// Asks the portal and waits for the person, at most waitSeconds and until
// stop is set (the chooser closes then); the path picked (a local file),
// none when cancelled.
PortalAnswer AskPortal(ChooserPick pick, const std::vector<std::string>& extensions,
                       const std::string& suggestedName, double waitSeconds, const std::atomic<bool>& stop);

}  // namespace fernwick::app::platform
