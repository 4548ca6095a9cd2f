// The app window's file chooser: the file chooser portal of the session bus
// when it has one, else zenity's file selection, waited for while the
// window's event loop goes on. The page's file inputs, the page's picks
// and the missing-file alert's Locate File… all show it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/apphost/method_rules.h"

namespace fernwick::apphost {

// The paths the person chose (a new file's path for a save), or none when
// they cancelled or no chooser could be shown.
std::optional<std::vector<std::string>> Choose(const ChooserAsk& ask);

}  // namespace fernwick::apphost
