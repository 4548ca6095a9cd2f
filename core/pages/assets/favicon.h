// The program's own icon for a site's "/favicon.ico" and "/favicon.svg":
// a blue page with a folded corner and three lines of text, drawn once,
// as an ICO file of 32-bit images of 64, 48, 32 and 16 pixels and as an SVG
// drawing on a 1024 by 1024 view box.
#pragma once

#include <string>
#include <string_view>

#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::server::assets {

// The icon file's bytes.
const std::string& FaviconICO();
// The drawing's text.
const std::string& FaviconSVG();

// Answers the exact site paths "favicon.ico" and "favicon.svg" (no leading
// "/") with the built-in icon (HEAD and byte ranges as for any content, no
// modification time) and gives true; any other path writes nothing and
// gives false.
bool ServeAppFavicon(http::ResponseWriter& w, const http::Request& r, std::string_view path);

}  // namespace fernwick::server::assets
