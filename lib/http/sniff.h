// DetectContentType: the media type of content judged from its first bytes,
// as Go's http.DetectContentType does (a subset of the WHATWG sniffing
// rules). The server uses it for answers whose handler set no Content-Type.
#pragma once

#include <string_view>

namespace http {

// At most the first 512 bytes of data are looked at. Gives
// "application/octet-stream" when nothing more specific fits.
std::string_view DetectContentType(std::string_view data);

}  // namespace http
