// The tray's icon: a 64 x 64 image of grey and alpha (two bytes a pixel,
// rows top to bottom) the panel may tint: a page with a folded corner.
#pragma once

#include <string>

namespace fernwick::tray {

inline constexpr int kIconSize = 64;
// The icon's pixels, grey then alpha for each.
const std::string& Icon();

}  // namespace fernwick::tray
