// Why a folder cannot hold a team folder, as the team set-up sheet says it.
// strings::TeamSetup::notEmpty is in the generated table.
#pragma once

#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::TeamSetup {

// "It's inside <name>."
std::string inside(std::string_view name);

}  // namespace fernwick::app::strings::TeamSetup
