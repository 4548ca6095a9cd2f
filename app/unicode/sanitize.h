// Cleaning of text that a page, an app or the core supplies before the app
// shows it: every control character and the invisible or
// direction-changing characters (U+061C, U+200B-U+200F, U+202A-U+202E,
// U+2060, U+2066-U+2069, U+FEFF) are dropped, every line break (LF, VT, FF,
// CR, CR LF as one, U+0085, U+2028, U+2029) becomes one space. One pass
// over the scalars; bytes that are not clean UTF-8 come out as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::app::unicode {

// text cleaned; a tab becomes four spaces when expandTabs, else one; with
// trimEnds, white space and line ends at both ends are removed. Never fails.
std::string Sanitize(std::string_view text, bool trimEnds, bool expandTabs);

}  // namespace fernwick::app::unicode
