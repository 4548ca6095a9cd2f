// The rules an app window keeps to its one document by, beside the
// navigation policy of nav_policy.h: whether an address is the document on
// its origin, which downloads stay in the window, how an address follows the
// document to a new path (rewritten, or replaced in the page's history by a
// script), whether the page moved within its site, the window cookie that
// tells the core an app window from a browser tab, and the script that takes
// peer connections from a document that came from elsewhere. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/http/url.h"

namespace fernwick::app::shellrules::SafariNavigation {

// The same normalised origin as origin (a text) and a path that is the
// document's or lies under it; false without a URL.
bool matchesDocument(const std::optional<http::URL>& url, std::string_view origin, std::string_view documentPath);

// Blob and data downloads, and http(s) ones on the normalised origin given
// as a text.
bool downloadStaysLocal(const http::URL& url, std::string_view origin);

// The address url (a text) on the document from with its path moved to the
// document to: what followed the document's path, the query and the
// fragment stay. Absent when url does not parse or is not on that document.
std::optional<std::string> rewriteDocumentURL(std::string_view url, std::string_view origin, std::string_view from,
                                              std::string_view to);

// Whether the page's address shows another path than the document's own
// (the page moved within its site); false without a URL or document path.
bool onRoute(const std::optional<http::URL>& url, std::string_view documentPath);

// text as one JSON string literal (invalid UTF-8 as U+FFFD).
std::string jsonStringLiteral(std::string_view text);

// A page script that replaces the address the top page shows, on the
// document from, by the same place on the document to, keeping what follows
// the document's path, the query, the fragment and the history state.
std::string replacePathScript(std::string_view from, std::string_view to);

// The cookie an app window stores for its origin before it loads the page.
struct WindowCookie {
  std::string name;       // "wisp-window"
  std::string value;      // the window key
  std::string originURL;  // "scheme://host[:port]/", IPv6 hosts in brackets
  std::string path;       // "/"
  bool httpOnly = true;   // no expiry, no secure flag, no domain
};
// Absent without a key, for user information, a scheme other than http(s)
// or no host.
std::optional<WindowCookie> makeWindowCookie(const http::URL& url, std::optional<std::string_view> windowKey);

// The script, for every frame at document creation, that removes the page's
// peer-connection constructors: only for the owner "elsewhere".
std::optional<std::string> peerConnectionsOffScript(std::optional<std::string_view> owner);

}  // namespace fernwick::app::shellrules::SafariNavigation
