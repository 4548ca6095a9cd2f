// The Sync pane's sheets in the screen catalogue over syncedWithTeams:
// "sheet.connect", "sheet.connect.refused" (its sample form with the
// refusal showing), "sheet.account-folder" and "sheet.team-setup" (whose
// download frames show with --at).
#pragma once

#include "app/screens/catalog/screen_catalog.h"

namespace fernwick::app::screens {

void addSyncScreens(ScreenCatalog& catalog);

}  // namespace fernwick::app::screens
