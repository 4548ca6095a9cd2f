// The Apps pane in the screen catalogue: "settings.apps" over the persona
// servedFolder, and over it the two situations of apps_fixtures.h that no
// persona holds: "settings.apps.running" and "settings.apps.grants".
#pragma once

#include "app/screens/catalog/screen_catalog.h"

namespace fernwick::app::screens {

// Replaces the catalogue's "settings.apps"; after addSettingsScreens.
void addAppsScreens(ScreenCatalog& catalog);

}  // namespace fernwick::app::screens
