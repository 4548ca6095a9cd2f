// Checks of the names and paths callers hand to git reading, made before
// any repository is opened.
#pragma once

#include <string_view>

namespace fernwick::gitread {

// True when name (a branch, tag, remote branch or revision such as HEAD~3)
// may be handed to the reader: non-empty valid UTF-8 of at most 200 bytes,
// not starting with "-", without "..", control characters, DEL, space, "*",
// ":", "?", "[" or "\", and no "~" or "^" followed by more than 4 digits.
bool ValidRef(std::string_view name);

// True when path names something inside a folder in slash form: non-empty,
// no zero byte, no leading "/", no "\", no drive letter ("C:"), no ".."
// element. Empty and "." elements are allowed (callers clean afterwards).
bool ValidPath(std::string_view path);

}  // namespace fernwick::gitread
