// The address checks the in-app navigation policy rests on: whether an
// address is one of the core program's own loopback pages at its current
// port, host and document-path cleaning, origin normalisation and the match
// of a page against its document's path. Pure functions of the addresses
// they are given; an address that fails a check gives false or absent.
//
// Addresses are lib/http URLs: the host is URL::Hostname() (no brackets),
// the decoded path URL::path, the encoded path URL::EscapedPath(); for a URL
// without "//" ("about:blank", "mailto:a@b", "data:...") the opaque text
// stands for both paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/http/url.h"

namespace fernwick::app::shellrules::SafariNavigation {

// The dashboard's loopback name, the core's own, and its older form.
std::string_view dashboardHost();
std::string_view legacyDashboardHost();

// The address parsed; absent when it does not parse.
std::optional<http::URL> ParseAddress(std::string_view text);

// Lower-cased, one final "." removed; empty or absent gives absent.
std::optional<std::string> cleanHost(const std::optional<std::string>& host);
// The host of url as cleanHost gives it.
std::optional<std::string> cleanHostOf(const http::URL& url);
// "/" and the pieces of path without empty ones and "."; ".." removes the
// piece before it. No decoding, no change of case.
std::string cleanDocumentPath(std::string_view path);
// The decoded and the percent-encoded path of url.
std::string decodedPath(const http::URL& url);
std::string encodedPath(const http::URL& url);
// The explicit port of url, when it carries one.
std::optional<int> explicitPort(const http::URL& url);

// A backslash in the decoded path, or "\" / "%5c" in the encoded one.
bool hasBackslashPath(const http::URL& url);
// "%2f" in the encoded path, in either case.
bool hasEncodedSlash(const http::URL& url);

// "scheme://host[:port]" for http, ws, https and wss without user
// information; the port only when it is not the scheme's default; IPv6
// hosts in brackets.
std::optional<std::string> normalizedOrigin(const http::URL& url);
std::optional<std::string> normalizedOriginString(std::string_view text);

// Plain http at exactly port (> 0) on 127.0.0.1, localhost or a name under
// ".localhost"; says nothing of user information or the path.
bool isFernwickHostAndPort(const http::URL& url, int port);
// As isFernwickHostAndPort but only names under ".localhost", and without
// user information, backslash or encoded slash.
bool isFernwickLocalhost(const http::URL& url, int port);
// As isFernwickLocalhost, with 127.0.0.1 and localhost too.
bool isFernwickLocal(const http::URL& url, int port);

// Whether url shows documentPath itself, a page in its folder below it, or
// a path beneath the document.
bool matchesDocumentPath(const http::URL& url, std::string_view documentPath);

// An owner that is neither empty nor exactly "yours".
bool isElsewhere(std::string_view owner);
// Whether the cleaned host is one of the two dashboard names.
bool isDashboardHost(const std::optional<std::string>& host);

}  // namespace fernwick::app::shellrules::SafariNavigation
