// The exclusion patterns of a diff. A pattern without "/" is matched
// against the path's last element; one with "/" element by element, where
// an element "**" stands for any number of whole elements (zero too). An
// element is a shell pattern: "*" any run, "?" one character, "[...]" a
// class (ranges, "^" negates), "\" makes the next character literal; no
// character of a pattern matches "/".
#pragma once

#include <string_view>

namespace fernwick::gitread {

// Not empty, no zero byte, at most two "**", every class closed and no
// "\" at the end.
bool ValidPattern(std::string_view pattern);
// Whether the path matches the pattern (see above).
bool MatchGlob(std::string_view pattern, std::string_view path);

}  // namespace fernwick::gitread
