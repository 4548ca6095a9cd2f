// The shell's screens in the screen catalogue: a
// "request.<kind>" for each kind of question, over the sample question of
// that kind, and an "alert.<operation>" for each of the app's alerts.
#pragma once

#include "app/screens/catalog/screen_catalog.h"

namespace fernwick::app::screens {

void addShellScreens(ScreenCatalog& catalog);
// The page's own questions about programs, an unknown file, its claim and
// an AI agent's folder, each at the size it needs, and views of them with a
// part open ("request.found.more", ...). Called by addShellScreens.
void addPageQuestionScreens(ScreenCatalog& catalog);

}  // namespace fernwick::app::screens
