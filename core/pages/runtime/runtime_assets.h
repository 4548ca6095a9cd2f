// The page runtime on a single-file site: its carried files under
// /_/wispjs/VERSION/PATH, and the runtime projection of the pages the site
// serves and writes.
//
// Served pages get their hosted runtime addresses pointed at the site's
// local copies (with the runtime-map block); every page written to disk gets
// them back in their hosted form first, so files always keep the hosted
// addresses. Pages that are not valid UTF-8 are never rewritten. A page whose
// runtime cannot be served locally is served unchanged with the header
// "Wisp-Runtime-Unavailable: REASON V1,V2" and logged once per site, page and
// reason (RuntimeNotices). Everything here may run on many requests at once.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace http {
class Request;
class ResponseWriter;
}  // namespace http

namespace fernwick::logging {
class Logger;
}  // namespace fernwick::logging

namespace fernwick::server::page_runtime {

// The answer header naming why a page's runtime stays on the hosted origin.
inline constexpr std::string_view kRuntimeUnavailableHeader = "Wisp-Runtime-Unavailable";

// GET /_/wispjs/{rest...}: the carried runtime file, with its digest as a
// strong ETag, a one-year immutable caching policy, and 304 when
// If-None-Match holds that tag; otherwise the miss answer.
void HandleRuntimeAsset(http::ResponseWriter& w, const http::Request& r);

// The 404 answer for a runtime path that names no carried file: "Not Found",
// not cacheable.
void WriteRuntimeAssetMiss(http::ResponseWriter& w);

// Told the request path and "REASON V1,V2" when a served page's runtime
// cannot be served locally (RuntimeNotices::Report fits).
using RuntimeUnavailableReport = std::function<void(std::string_view path, std::string_view text)>;

// The bytes to answer for a page served to r: projected to the local
// runtime with the runtime-map block, or bytes unchanged ("Wisp-Source: 1",
// not UTF-8, nothing to project, or runtime unavailable; the last also sets
// the Wisp-Runtime-Unavailable header and calls report when it is set).
// With inline_runtime the runtime's start script may be put into the page
// (see wispruntime::ProjectRuntimeHTML); callers whose answer may carry a
// policy of its own, which could refuse inline scripts, pass false and get
// the script deferred.
std::string ProjectForServe(http::ResponseWriter& w, const http::Request& r, std::string bytes,
                            const RuntimeUnavailableReport& report, bool inline_runtime = true);

// Page text pushed to open tabs at page_url ("http://host/path"): projected
// without the runtime-map block, or bytes unchanged. Nothing is reported.
// without_words: see wispruntime::MayProject.
std::string ProjectRuntimeHTML(std::string bytes, std::string_view page_url, bool without_words = false);
// Whether ProjectRuntimeHTML may change bytes (false: it gives them as they are).
bool RuntimeHTMLMayChange(std::string_view bytes, std::string_view page_url, bool without_words = false);

// Page bytes as they must be written to disk: outside scripts pointed at
// local copies back at their authored addresses (pageapps::
// RestoreOutsideScripts with the internal folder, the configuration folder
// whose cache names unmarked copies; empty: only marked tags are restored),
// local runtime addresses of "http://HOST/" (and relative ones) back in
// their hosted form and the runtime-map block removed. An empty host is
// taken from the page's first local runtime address on localhost or
// 127.0.0.1, else "localhost".
std::string CanonicalForWriteWithDir(std::string_view host, std::string_view internal_dir, std::string bytes);

// The lower-cased "host[:port]" of the first "http://localhost..." or
// "http://127.0.0.1.../_/wispjs/" address in page, or "localhost".
std::string RuntimeHostOf(std::string_view page);

// The pages already logged as served with public runtime addresses.
class RuntimeNotices {
 public:
  // True the first time this path and text come together.
  bool Remember(std::string_view path, std::string_view text);
  // Logs "Serving PATH with public runtime URLs: TEXT" the first time this
  // path and text come together (log may be null: then only remembered).
  void Report(logging::Logger* log, std::string_view path, std::string_view text);

 private:
  std::mutex mu_;
  std::set<std::string, std::less<>> seen_;  // path + " " + text
};

}  // namespace fernwick::server::page_runtime
