// The compiler this build carries: the program gzipped and its checksum
// line, both empty when the build was made without the compiler's npm
// modules (scripts/setup installs them into core/carried/css_compiler/compiler).
#pragma once

#include <string_view>

namespace fernwick::tailwind {

// The gzipped program.
std::string_view CarriedProgram();
// "<sha256 of the program> <its size>\n".
std::string_view CarriedSum();

}  // namespace fernwick::tailwind
