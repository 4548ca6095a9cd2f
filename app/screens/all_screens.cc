#include "app/screens/all_screens.h"

#include "app/screens/apps/apps_screens.h"
#include "app/screens/folders/folders_screens.h"
#include "app/screens/panel/panel_screens.h"
#include "app/screens/settings/settings_screens.h"
#include "app/screens/shell/shell_screens.h"
#include "app/screens/welcome/welcome_screens.h"
#include "app/screens/sync/sync_screens.h"

namespace fernwick::app::screens {

ScreenCatalog allScreens() {
  ScreenCatalog catalog;
  addKitScreens(catalog);
  addSettingsScreens(catalog);
  addAppsScreens(catalog);
  addSyncScreens(catalog);
  addFoldersScreens(catalog);
  addShellScreens(catalog);
  addWelcomeScreens(catalog);
  addPanelScreens(catalog);
  return catalog;
}

}  // namespace fernwick::app::screens
