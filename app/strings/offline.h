// The size of the offline copies, for the Advanced pane.
#pragma once

#include <cstdint>
#include <string>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Offline {

// "No offline copies yet" for no file whatever bytes says; else the size
// in decimal units (1 KB is 1,000 bytes) and " in 1 file" or
// " in <files> files" ("48.2 MB in 213 files").
std::string usage(int64_t bytes, int64_t files);

}  // namespace fernwick::app::strings::Offline
