// Relations of two paths that hold across symbolic links and letter case.
//
// SameOrBelow compares the cleaned texts first ("/a/b/../c" is not below
// "/a/b") and then falls back on file identity (device and inode), walking
// from the path up to the root, so "/A/b" is below "/a" on a volume that
// ignores case and a link into a folder counts as inside it. RealPath
// resolves the links of the deepest existing ancestor and appends the rest
// unchanged, for paths whose tail does not exist yet.
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::pathrel {

enum class Relation : int {
  kApart = 0,        // neither lies at or below the other
  kSame = 1,         // the same path
  kFirstBelow = 2,   // the first lies below the second
  kSecondBelow = 3,  // the second lies below the first
};

// Whether path is base or lies below it. An empty base counts as "/".
bool SameOrBelow(std::string_view path, std::string_view base);

// The path made absolute with the links of its deepest existing ancestor
// resolved and the missing rest appended as given. Errors: the path cannot
// be made absolute, a resolution failure other than "does not exist", or
// nothing exists up to the root.
base::Result<std::string> RealPath(std::string_view path);

// How two paths relate (SameOrBelow both ways).
Relation Relate(std::string_view a, std::string_view b);

}  // namespace fernwick::pathrel
