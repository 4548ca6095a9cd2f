// New page ids.
//
// A page id is a random version-4 UUID written in lower case, 36 characters
// in groups of 8-4-4-4-12 hexadecimal digits. It is stored in the page's
// <html> tag as "documentid" (see start_tag.h) and keys the page's history.
#pragma once

#include <string>

#include "lib/base/error.h"

namespace fernwick::htmlutil {

// A new page id from the secure random source (an error only if the source
// could fail; the base source aborts instead).
base::Result<std::string> GenerateFernwickID();

}  // namespace fernwick::htmlutil
