#include "app/screens/all_screens.h"

#include "app/screens/apps/apps_screens.h"
#include "app/screens/folders/folders_screens.h"
#include "app/screens/panel/panel_screens.h"
#include "app/screens/settings/settings_screens.h"
#include "app/screens/shell/shell_screens.h"

namespace fernwick::app::screens {

ScreenCatalog allScreens() {
  ScreenCatalog catalog;
  addKitScreens(catalog);
  addSettingsScreens(catalog);
  addAppsScreens(catalog);
  addFoldersScreens(catalog);
  addShellScreens(catalog);
  addPanelScreens(catalog);
  return catalog;
}

}  // namespace fernwick::app::screens
