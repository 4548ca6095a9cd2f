// What a stylesheet names, and where a reference leads from its base.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::mirror {

// The imports of a stylesheet first, then its url() references, in text
// order, each once; comments, empty ones, "#..." and "data:" left out.
std::vector<std::string> CSSReferences(std::string_view css);

// The reference resolved against an absolute base address (RFC 3986 5.2).
base::Result<std::string> ResolveReference(std::string_view base, std::string_view ref);

}  // namespace fernwick::mirror
