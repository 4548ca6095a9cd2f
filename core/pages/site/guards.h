// Loopback host, path and origin guards of a single-file site.
//
// A site lives on a loopback origin that any page on the machine could try
// to reach. The host gate (wrapping every route) admits only the site's own
// host names, byte for byte, and refuses cross-site requests unless they are
// the person's own top-level navigation from one of this program's origins.
// The same-origin gate (wrapping the routes that act for a page) admits only
// requests whose fetch metadata says "same-origin" and whose Origin, when
// sent, is "http://" + the request's host; a client without fetch metadata
// never passes it. Both refuse with a plain 403 "Forbidden".
//
// ValidatePath keeps a request path inside the home folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"
#include "lib/http/handler.h"

namespace fernwick::server {

// Whether a host (with its port) belongs to one of this program's own sites.
using OriginOwner = std::function<bool(const std::string& host)>;

// Wraps next in the host gate over hosts (owner may be empty).
http::Handler HostGate(std::vector<std::string> hosts, OriginOwner owner, http::Handler next);
// Wraps next in the same-origin gate.
http::Handler SameOrigin(http::Handler next);
// The plain 403 "Forbidden" answer of the gates.
void WriteForbidden(http::ResponseWriter& w);
// "127.0.0.1:<port>" and "localhost:<port>", in this order.
std::vector<std::string> LoopbackHosts(int port);
// True when the request's host equals one non-empty entry byte for byte.
bool ValidateHostName(const http::Request& r, const std::vector<std::string>& hosts);
// True for 1 to 63 lower-case letters, digits and inner hyphens.
bool ValidSlug(std::string_view label);
// The absolute path of a home-relative request path (no leading "/"):
// "invalid path: %q" for a leading "/" or a NUL byte, "path escapes home
// directory: %q" when it leaves home. A path that cleans to home gives home.
base::Result<std::string> ValidatePath(std::string_view path, std::string_view home);
// A GET with Sec-Fetch-Mode "navigate" and Sec-Fetch-Dest "document".
bool IsNavigation(const http::Request& r);
// The lower-cased host (with port) of an "http" Referer, else "".
std::string RefererHost(const http::Request& r);
// Whether a navigation may pass the host gate although it is cross-site.
bool EligibleNavigation(const http::Request& r, const OriginOwner& owner);
// The request path cut after its first page extension (".fernwick", then
// ".html"; letter case ignored) when a "/" or the end follows it.
std::string ExtractFilePath(std::string_view path);

}  // namespace fernwick::server
