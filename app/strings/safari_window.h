// Texts of the in-app web windows that need their arguments.
#pragma once

#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::SafariWindow {

// "<file> couldn't be downloaded."
std::string downloadFailed(std::string_view file);
// "<title> stopped working".
std::string crashedTitle(std::string_view title);

}  // namespace fernwick::app::strings::SafariWindow
