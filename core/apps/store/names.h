// App names as file names: what a name may not hold, and the cleaning that
// makes a launcher's or a renamed app's name from the name a person gave.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::pageapps {

// The longest cleaned name, in code points.
inline constexpr size_t kMaxNameRunes = 64;

// True for characters a name must not hold: control characters (U+0000 to
// U+001F, U+007F to U+009F), format characters (Unicode category Cf) and the
// line and paragraph separators U+2028 and U+2029.
bool HiddenRune(char32_t r);

// The name cleaned for use as a file name: "/", ":" and "\" become "-",
// hidden characters are dropped (a tab between two words joins them), runs
// of white space become one space and the ends are trimmed, leading "." and
// " " go, and at most kMaxNameRunes code points are kept (white space at
// the ends trimmed again). May be empty. Invalid UTF-8 bytes count as U+FFFD.
std::string CleanName(std::string_view name);

// CleanName of name; when nothing is left, of fallback; when nothing is
// left of that either, "Untitled".
std::string SafeName(std::string_view name, std::string_view fallback);

}  // namespace fernwick::pageapps
