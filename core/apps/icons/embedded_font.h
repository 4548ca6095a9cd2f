// The bold face the monogram is drawn in, carried in the program.
#pragma once

#include <cstddef>

#include "lib/base/embedded_file.h"

namespace fernwick::pageapps {

using base::EmbeddedFile;
// One entry: "DejaVuSans-Bold.ttf".
extern const EmbeddedFile kIconFonts[];
extern const size_t kIconFontCount;

}  // namespace fernwick::pageapps
