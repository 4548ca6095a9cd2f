// Normalised origins of web addresses, to compare an address with an app's
// recorded network reach: two addresses match when their origins are equal
// texts. An origin is the lower-case scheme (http, https, ws, wss), "://",
// the lower-case host without one trailing dot (IPv6 in brackets), and ":"
// with the port unless it is the scheme's default (compared as text, so a
// port with a leading zero stays). "" means no origin.
#pragma once

#include <string>
#include <string_view>

#include "lib/http/url.h"

namespace fernwick::winapi {

// The origin of a parsed address; "" for an address with user information,
// another scheme, no host or a port that is not all digits.
std::string NormalizedOrigin(const http::URL& url);
// The origin of an address as text; "" for an empty or unparsable one.
std::string NormalizedOriginString(std::string_view address);

}  // namespace fernwick::winapi
