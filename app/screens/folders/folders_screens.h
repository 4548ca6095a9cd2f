// The folder history page and the folder sheets in the screen catalogue, on
// the sample host: "settings.history.velmora" (the synced velmora of the
// persona syncedWithTeams), "sheet.add-folder.~/Projects" (a folder a
// sharing service keeps in step) and the trust sheet over the sample
// host's checks: "sheet.trust.~/Documents" (a main folder),
// "sheet.trust.~/Documents/Notes/Drafts" (inside the trusted Notes) and
// "sheet.trust.~/Sites" (holding the trusted prototypes); the merge of
// Journal into Notes ("sheet.merge.journal"), Notes found again
// ("sheet.relink-folder.notes"), the move of localUser's folders while
// Corvanta Local runs ("sheet.move") and the moved sheet over the two
// conflicts of syncedWithTeams ("sheet.moved").
#pragma once

#include "app/screens/catalog/screen_catalog.h"

namespace fernwick::app::screens {

// After addSettingsScreens.
void addFoldersScreens(ScreenCatalog& catalog);

}  // namespace fernwick::app::screens
