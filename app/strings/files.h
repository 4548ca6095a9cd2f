// The file-type card's text that names the app opening .fernwick files now.
#pragma once

#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Files {

// "Currently opens in <app>. Turn on to make Fernwick the default."
std::string otherSub(std::string_view app);

}  // namespace fernwick::app::strings::Files
