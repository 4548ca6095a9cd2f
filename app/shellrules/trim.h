// Trimming of white space and line ends (Unicode categories Zs, Zl, Zp,
// U+0009-U+000D and U+0085) at both ends of UTF-8 text, as the shell rules
// trim names, identifiers and header pieces.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::app::shellrules {

std::string TrimWhiteSpace(std::string_view text);

}  // namespace fernwick::app::shellrules
