// Script references resolved against the address of the page that holds
// them, as a browser resolves a relative reference (RFC 3986, with the dot
// segments of the path removed as Go's net/url removes them).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/http/url.h"

namespace fernwick::pageapps {

// ref, trimmed, resolved against page; nothing when it does not parse.
std::optional<http::URL> ResolveAgainst(const http::URL& page, std::string_view ref);

// Whether u has no user information and page's scheme and host (with port),
// byte for byte.
bool SameOriginAs(const http::URL& page, const http::URL& u);

// Whether s holds needle with ASCII letters in any case.
bool ContainsFold(std::string_view s, std::string_view needle);

}  // namespace fernwick::pageapps
