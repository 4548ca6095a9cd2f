// The fetch of an outside script's copy for the script cache, as a page
// that runs commands has its scripts pinned: one GET through a client that
// connects to public internet addresses only, within 10 seconds in all and
// the caller's context, with the page's origin in "Origin". A redirect is
// followed only to an https address with a host and no user part, and only
// while fewer than 5 requests were made; any status but 200 fails, and so
// does a body past 5 MiB.
#pragma once

#include <string>

#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::pagecmd {

inline constexpr size_t kMaxScriptBytes = size_t{5} << 20;
inline constexpr int kMaxScriptRequests = 5;

// The script's bytes. origin ("https://host"; empty: no header) is the
// page's. Errors: "pagecmd: redirect refused", "pagecmd: status N",
// "pagecmd: script too large", or the client's (an address that is not
// public has the code http::kRefusedAddress).
base::Result<std::string> FetchScript(const base::Context& ctx, const std::string& address, const std::string& origin);

}  // namespace fernwick::pagecmd
