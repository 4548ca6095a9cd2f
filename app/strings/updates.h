// Texts of software updates that need their arguments. The static texts
// (strings::Updates::checking, ...) are in the generated table.
#pragma once

#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Updates {

// "Downloading Fernwick <version>…".
std::string downloading(std::string_view version);

}  // namespace fernwick::app::strings::Updates
