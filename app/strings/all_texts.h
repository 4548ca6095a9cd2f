// The whole table of static texts: the data file's entries (kAllTexts) with
// the texts made from build names (kSettingTexts) in their places, in
// declaration order.
#pragma once

#include <vector>

#include "app/strings/texts.h"

namespace fernwick::app::strings {

std::vector<TextEntry> AllStaticTexts();

}  // namespace fernwick::app::strings
