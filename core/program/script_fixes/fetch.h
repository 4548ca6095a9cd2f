// The fetch of an outside script: one GET through a client that connects
// to public internet addresses only (each address it is about to use is
// judged as egress::DialPublic judges it, redirects included), within 10
// seconds in all and never past the caller's context. At most 4 redirects
// (5 requests) are followed, each only to an https address; any status but
// 200 fails, and so does a body past 5 MiB.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/base/context.h"
#include "lib/base/error.h"
#include "lib/http/url.h"

namespace fernwick::scriptfix {

inline constexpr size_t kMaxScriptBytes = size_t{5} << 20;
inline constexpr int kMaxScriptRequests = 5;

inline constexpr std::string_view kRedirectRefused = "scriptfix: redirect refused";
inline constexpr std::string_view kTooLarge = "scriptfix: script too large";

// Whether a script address may be fetched or redirected to (an https
// address with a host and no user information reaches it).
using AllowTest = std::function<bool(const http::URL&)>;

// An https address with a host and no user information.
bool HTTPSScript(const http::URL& u);

// The bytes at address for a local copy. origin ("http://host:port";
// empty: no "Origin" header) is the page's. A redirect is followed only to
// an address allow accepts (any https one without a test). Errors:
// kRedirectRefused, "scriptfix: status N", kTooLarge, or the client's (an
// address that is not public has the code http::kRefusedAddress).
base::Result<std::string> FetchPinnedScript(const base::Context& ctx, std::string_view address,
                                            const std::string& origin, const AllowTest& allow);

// A script fetched for a fix of its page.
struct Fetched {
  std::string bytes;
  // The answer lets a page of origin read it: "Access-Control-Allow-Origin"
  // is "*", or the origin itself when no redirect went to another host.
  bool cross_origin = false;
};

// As FetchPinnedScript, except that "Origin" is always sent (empty too) and
// a redirect may go to any https address.
base::Result<Fetched> FetchScript(const base::Context& ctx, std::string_view address, const std::string& origin);

}  // namespace fernwick::scriptfix
