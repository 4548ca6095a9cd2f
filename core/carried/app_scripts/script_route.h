// GET and HEAD /_/appscript/KEY.js: a cached copy of an outside script
// (script_cache.h), served from the page's own origin.
//
// Every answer carries "Cache-Control: no-store" and
// "X-Content-Type-Options: nosniff". A request from another origin is
// refused 403 "Forbidden\n": more than one Sec-Fetch-Site, one other than
// "same-origin" or "none", or an Origin other than http:// or https:// and
// the request's host (letter case aside). A path that is not the prefix, a
// valid key and ".js", or a key without a valid entry, gets 404 "Not Found"
// (no line feed). A valid copy is 200 "text/javascript; charset=utf-8".
// HEAD gets the same status and header without a body.
//
// A copy whose two files have not changed since they were read and checked
// (same device, inode, size and times, settled: base::SettledBefore) is sent
// from memory without being read and hashed again; at most 64 copies and
// 32 MiB are kept so, the oldest going first. Any number of requests may be
// served at once.
#pragma once

#include <string_view>

namespace http {
class Request;
class ResponseWriter;
}  // namespace http

namespace fernwick::pageapps {

// Answers r from the cache of config_dir (empty: every copy is missing).
void ServeCachedScript(http::ResponseWriter& w, const http::Request& r, std::string_view config_dir);

}  // namespace fernwick::pageapps
