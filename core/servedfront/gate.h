// The request gate of a served folder's front, in its least form: the Host
// header, the origin of writes, the known system segments, same-origin
// fetching of system routes and page-only writes. A refusal is answered
// here; an admitted request gets the two session cookies and yields its
// route path ("/_/save/x" gives "/save/x" with the system flag).
#pragma once

#include <string>
#include <string_view>

#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::servedfront {

inline constexpr std::string_view kInvalidHost = "Invalid Host header";
inline constexpr std::string_view kCrossOrigin = "Cross-origin requests are not allowed.";

// Which host and origin a request must carry.
struct OriginPolicy {
  std::string host;    // lower-case host:port the Host header must equal
  std::string origin;  // "http://" + host: the only Origin writes may carry
};

struct GateResult {
  bool ok = false;
  std::string path;     // the decoded route path, without "/_" when system
  bool system = false;  // the path began "/_/"
};

// Runs the gate (see the file comment); from_service skips the page-client
// test of page-only writes.
GateResult GateFor(http::ResponseWriter& w, const http::Request& r, const OriginPolicy& policy, bool from_service);

// Whether the first segment of a system path (after "/_/") is a known one.
bool KnownSystemSegment(std::string_view segment);
// Whether a request was sent by a browser page (Sec-Fetch-Site or Origin).
bool AdmittedAsPage(const http::Request& r);

}  // namespace fernwick::servedfront
