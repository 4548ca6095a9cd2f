// Byte fields of the apps files (bookmarks), written as standard padded
// base64 text.
#pragma once

#include <string>
#include <string_view>

#include "lib/json/decode.h"

namespace fernwick::pageapps {

// Decodes the member key of f's object into *out (left as it was when the
// member is absent or null); a member that is no base64 text fails f.
void DecodeBytesField(json::Fields& f, std::string_view key, std::string* out);

}  // namespace fernwick::pageapps
