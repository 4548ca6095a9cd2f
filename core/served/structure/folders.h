// The two structure kinds without per-entry rules: making folders and
// emptying the folder's trash (".trash" at its top). Neither consults the
// live-room service or tells the hooks.
#pragma once

#include <string>
#include <vector>

#include "core/served/structure/answer.h"

namespace fernwick::structure {

inline constexpr std::string_view kTrashDir = ".trash";

// Makes each entry's destination folder (its parent must exist) in order;
// the first failure stops the rest. Counts the folders made.
Answer MakeFolders(const std::vector<Entry>& entries);

// Removes every entry of base/.trash, in name order, with everything below
// it; the first failure stops the rest. No trash is "committed" with 0; a
// trash that is not a folder (a link to one included) fails "ENOTDIR".
Answer EmptyTrash(const std::string& base);

}  // namespace fernwick::structure
