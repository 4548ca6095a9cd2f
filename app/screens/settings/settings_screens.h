// The settings window's screens in the screen catalogue: "settings.<pane>"
// for each pane (its wire name), the window shown with that pane as its
// fixed route, the Sync pane's situations ("settings.sync.key-refused",
// "settings.sync.paused", "settings.sync.key-in-file"), and "sheet.<id>"
// for each sheet whose view has come ("sheet.change-port",
// "sheet.custom-command"), the sheet router over that sheet.
#pragma once

#include "app/screens/catalog/screen_catalog.h"

namespace fernwick::app::screens {

void addSettingsScreens(ScreenCatalog& catalog);

}  // namespace fernwick::app::screens
