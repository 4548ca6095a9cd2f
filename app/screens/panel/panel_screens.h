// The panel module's screens in the screen catalogue: "panel", the tray's
// panel, and a "notice.<kind>" for each kind of notice, the card it falls
// back to, with a sample notice's texts.
#pragma once

#include "app/model/host_notice.h"
#include "app/screens/catalog/screen_catalog.h"

namespace fernwick::app::screens {

// The sample notice of each kind the catalogue shows, in the kinds' order,
// with the folder name its title carries; its id is the kind's name.
struct SampleNotice {
  model::HostNotice notice;
  std::optional<std::string> folder;
};
std::vector<SampleNotice> sampleNotices();

void addPanelScreens(ScreenCatalog& catalog);

}  // namespace fernwick::app::screens
