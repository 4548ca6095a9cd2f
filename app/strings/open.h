// Titles of the alerts shown when a file cannot be opened or installed. The
// fallback messages and the button (strings::Open::ok, ...) are in the
// generated table.
#pragma once

#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Open {

// Can't open "<file>" (plain double quotes).
std::string cantOpenTitle(std::string_view fileName);
// Can't install "<file>" (plain double quotes).
std::string cantInstallTitle(std::string_view fileName);

}  // namespace fernwick::app::strings::Open
