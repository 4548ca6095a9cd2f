#include "app/screens/welcome/welcome_screens.h"

namespace fernwick::app::screens {

void addWelcomeScreens(ScreenCatalog& catalog) {
  catalog.add({.id = "welcome",
               .module = "Fernwick.Welcome",
               .type = "WelcomeView",
               .width = 600,
               .height = 368,
               .takesModel = false});
}

}  // namespace fernwick::app::screens
