// A first argument that is neither a sub-command nor a flag nor an existing
// path is a mistake (a typo, "help", "version"), not a file to open: the
// program says so in one line on standard error, naming the nearest
// sub-command when one is close, and starts nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwick::fernwick {

// The sub-command within a small edit distance of word (letters swapped,
// left out, added or changed), or nothing.
std::optional<std::string_view> NearestSubCommand(std::string_view word);

// The line (with its line break) for a first argument that names nothing.
std::string UnknownWordLine(std::string_view word);

}  // namespace fernwick::fernwick
