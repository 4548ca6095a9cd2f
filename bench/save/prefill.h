// A page's history prefilled before a bench's saves, as a long history is.
#pragma once

#include <string>

namespace fernwick::bench {

// Puts n small versions, all under 48 hours old (so retention keeps them),
// into the history of path in versions_dir, each with the change description
// a publication records for it; false when that fails.
bool PrefillHistory(const std::string& versions_dir, const std::string& path, int n);

}  // namespace fernwick::bench
