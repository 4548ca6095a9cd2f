// The plain tests app sites apply to a request, and the moved-or-deleted
// answer a stale page's save gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::installed {

// A page load: a GET whose "Wisp-Source" is not "1", whose query has no
// "data" parameter (even empty) and whose "Sec-Fetch-Dest" is absent, empty
// or "document".
bool SitePageLoad(const http::Request& r);
// A page load whose "Sec-Fetch-Site" is absent, empty, "same-origin" or
// "none": typed into the address bar or sent by the app's own page.
bool EligibleAppSelfRedirect(const http::Request& r);
// "Sec-Fetch-Site" exactly "same-origin", and "Origin" absent or
// "http://" + host (letter case ignored).
bool SameOriginAppPost(const http::Request& r, std::string_view host);
// The page a URL path names, relative to the home folder: the shortest
// leading part ending in ".html" or ".fernwick" (any letter case) that the
// end or a "/" follows; none for "/", a path under "/_/", or no such part.
std::optional<std::string> ExtractSiteHTMLRel(std::string_view url_path);
// Whether the last element's extension (looking through a final ".gz" or
// ".br") is markup a browser runs: .htm .shtml .xhtml .xht .xml .xsl .xslt
// .mathml .mml .rss .atom .rdf.
bool HasActiveSiteMarkupExt(std::string_view url_path);
// 409 with code "moved-or-deleted", no caching, JSON and a line feed.
void WriteMovedOrDeletedConflict(http::ResponseWriter& w);
// 302 to location, no caching.
void WriteAppRedirect(http::ResponseWriter& w, const std::string& location);
// The plain 403 "Forbidden".
void WriteForbidden(http::ResponseWriter& w);

}  // namespace fernwick::installed
