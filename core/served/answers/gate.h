// The request gate of a served folder's front. Every request passes it
// before the dispatcher looks at the path, in this order:
//   1. Host: the Host header, lower-cased, must be the policy's host
//      (403 "Invalid Host header").
//   2. Writes (PUT, POST, PATCH, DELETE) must be same-origin fetches and
//      carry no Origin or exactly the policy's origin ("null" never).
//   3. A path under "/_/" must name one of the system segments, matched
//      exactly (404 "File not found"), and be a same-origin fetch, for
//      reads as well.
//   4. A write to a route that only pages may use must come from a browser
//      page (Sec-Fetch-Site or Origin), unless the live-room service sent it.
// Origin refusals are 403 {"msg","msgType"} (+ "code":"forbidden" for
// "/_/sync/data" exactly). A refusal is answered here and carries no
// cookies; an admitted request gets the two session cookies and yields its
// route path ("/_/save/x" gives "/save/x" with the system flag). The gate
// keeps no state.
#pragma once

#include <string>
#include <string_view>

#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::servedfront {

inline constexpr std::string_view kInvalidHost = "Invalid Host header";
inline constexpr std::string_view kCrossOrigin = "Cross-origin requests are not allowed.";
inline constexpr std::string_view kAdminCookie = "isAdminOfCurrentResource=true; Path=/; SameSite=Lax";
inline constexpr std::string_view kLoggedInCookie = "isLoggedIn=true; Path=/; SameSite=Lax";

// Which host and origin a request must carry.
struct OriginPolicy {
  std::string host;    // lower-case host:port the Host header must equal
  std::string origin;  // "http://" + host: the only Origin writes may carry

  // The Host header, lower-cased, equals host exactly.
  bool HostAllowed(std::string_view host_header) const;
  // The Origin value, lower-cased, equals origin exactly.
  bool OwnOrigin(std::string_view origin_value) const;
};

struct GateResult {
  bool ok = false;
  std::string path;     // the decoded route path, without "/_" when system
  bool system = false;  // the path began "/_/"
};

// Runs the gate (see the file comment); from_service skips step 4.
GateResult GateFor(http::ResponseWriter& w, const http::Request& r, const OriginPolicy& policy, bool from_service);

// Step 2 alone: true when the write may go on; false when the refusal was sent.
bool OriginAllowed(http::ResponseWriter& w, const http::Request& r, const OriginPolicy& policy);
// The cross-origin refusal (see the file comment).
void RefuseOrigin(http::ResponseWriter& w, const http::Request& r);
// Adds the two session cookie lines, the admin cookie first.
void SetSessionCookies(http::ResponseWriter& w);
// The first Sec-Fetch-Site value is absent, "same-origin" or "none".
bool SameOriginFetch(const http::Request& r);
// Whether a request was sent by a browser page (Sec-Fetch-Site or Origin).
bool AdmittedAsPage(const http::Request& r);
// Whether a route path is a page-only write route: a system segment marked
// so (system form) or "/save", "/sync" and "/live-sync/save" (bare form).
bool IsPageOnlyWriteRoute(std::string_view path, bool system);
// The first segment of a path: one leading "/" dropped, cut at the first
// "/", "?" or "#".
std::string_view SystemRouteSegment(std::string_view path);
// Whether the first segment of a system path (after "/_/") is a known one.
bool KnownSystemSegment(std::string_view segment);
// Whether a bare path may answer as the system route it looks like: always
// for paths that came in under "/_/"; never for the routes served only there.
bool BareAllowed(std::string_view path, bool system);
// Whether the method writes (PUT, POST, PATCH, DELETE, exactly).
bool IsWriteMethod(std::string_view method);

}  // namespace fernwick::servedfront
