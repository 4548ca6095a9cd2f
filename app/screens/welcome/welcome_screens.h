// The welcome window's entry in the screen catalogue: "welcome", the view
// 600 wide without film, icon or actions (the catalogue runs without the
// web engine the film plays in).
#pragma once

#include "app/screens/catalog/screen_catalog.h"

namespace fernwick::app::screens {

void addWelcomeScreens(ScreenCatalog& catalog);

}  // namespace fernwick::app::screens
