// Items of the status item's menu and the main menu that need their
// arguments. The static items (strings::Menu::settings, ...) are in the
// generated table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Menu {

// "Needs you (<count>)"
std::string needsYou(int64_t count);
// "Fernwick <version>"
std::string version(std::string_view version);
// "Restart to update to <version>"
std::string restartToUpdate(std::string_view version);

}  // namespace fernwick::app::strings::Menu
