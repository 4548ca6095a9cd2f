// Whether a text is a web address the app can hand on: a URI reference as
// the generic syntax writes it (scheme, "//" and an authority, path, query
// and fragment, or a relative reference), in ASCII, with every character
// one the syntax allows where it stands and every "%" followed by two hex
// digits. A space, a second "#", a bracket outside the host or a port that
// is not digits make it no address; so does the empty text.
#pragma once

#include <string_view>

namespace fernwick::app::strings {

bool IsAddress(std::string_view text);

}  // namespace fernwick::app::strings
