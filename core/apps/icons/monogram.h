// The fallback icon: a rounded square in one of six colours chosen by the
// name, with the name's first letter or digit in the light colour.
#pragma once

#include <string>
#include <string_view>

#include "core/apps/icons/canvas.h"
#include "lib/base/error.h"

namespace fernwick::pageapps {

// The light colour: the monogram's letter and the tile behind a page icon.
inline constexpr uint8_t kLight[4] = {246, 247, 249, 255};

// The first Unicode letter or decimal digit of name, upper-cased, as UTF-8;
// "" when there is none.
std::string FirstLetter(std::string_view name);
// Row (FNV-1a of the name's bytes mod 6) of the monogram colours, as RGB.
const uint8_t* MonogramColour(std::string_view name);
// The 1024-pixel monogram; an error only when the carried face cannot be read.
base::Result<Image> Monogram(std::string_view name);

}  // namespace fernwick::pageapps
