// Why a folder cannot be served, as the sheet that serves a folder says it.
// strings::ServeSheet::localStillServing is in the generated table.
#pragma once

#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::ServeSheet {

// "<name> is already served."
std::string alreadyServed(std::string_view name);
// "This is inside <name>, which is already served."
std::string insideServed(std::string_view name);

}  // namespace fernwick::app::strings::ServeSheet
