// How many bytes two texts begin with alike.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// The length of the longest prefix a and b share (compared a block at a
// time, then byte by byte; two views of the same place share all of the
// shorter one without a look).
size_t CommonPrefixSize(std::string_view a, std::string_view b);

}  // namespace base
