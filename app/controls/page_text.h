// Cleaning of text that a page, an app or the core supplies before a view
// shows it (names, commands, paths, script addresses, diff lines): line
// breaks become spaces, control characters and the invisible or
// direction-changing format characters are dropped. One pass over the
// scalars, no pattern engine; bytes that are not clean UTF-8 come out as
// U+FFFD. Pure functions, they never fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::app::controls::RequestControls {

// One line of page text: a tab is one space, and white space and line ends
// are trimmed at both ends (no-break and ideographic spaces too).
std::string cleanText(std::string_view text);
// One line of a code diff: a tab is four spaces and nothing is trimmed, so
// indentation survives.
std::string cleanDiffLine(std::string_view text);
// Each element cleaned as by cleanText, in order, those that come out
// empty dropped; no list gives an empty one.
std::vector<std::string> cleanList(const std::optional<std::vector<std::string>>& texts);

}  // namespace fernwick::app::controls::RequestControls
