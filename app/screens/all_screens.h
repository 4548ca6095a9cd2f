// The whole screen catalogue: every screen module's entries.
#pragma once

#include "app/screens/catalog/screen_catalog.h"

namespace fernwick::app::screens {

// Every screen module's entries, in the order the modules are listed.
ScreenCatalog allScreens();

}  // namespace fernwick::app::screens
