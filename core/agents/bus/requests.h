// The small pieces of HTTP the bus and its routes share: what a request says
// about its body and its page, which paths are documents, and the headers of
// a JSON answer.
#pragma once

#include <string>
#include <string_view>

#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::wire {

// Sets Content-Type "application/json" and Cache-Control "no-store".
void NoStoreJSON(http::ResponseWriter& w);
// True when the media type (before ";", trimmed, lower case) is
// "application/json" or ends in "+json".
bool IsJSONContentType(std::string_view content_type);
// The address of the page a request speaks for: header "Document-URL",
// header "Page-URL", query "document-url", query "page-url"; first not empty.
std::string PageURL(const http::Request& r);
// Whether a path names an HTML document (".html" or ".fernwick", any case).
bool IsDocument(std::string_view path);

}  // namespace fernwick::wire
