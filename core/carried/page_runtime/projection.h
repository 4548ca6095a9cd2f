// Runtime projection of pages and its exact inverse.
//
// Projection rewrites the hosted runtime addresses of a page's script src and
// runtime link href values to the carried copies (/_/wispjs/VERSION/PATH) and
// puts a runtime-map block directly before the first rewritten tag:
//   <script type="application/json" id="wisp-runtime-map"
//   wisp="no-save no-watch no-snapshot">{"schema":1,"version":"1.24.0",
//   "entries":[{"original":"...","local":"..."}]}</script>
// (one line; every "<" in the JSON is written \u003c). With defer_runtime the
// runtime's own classic scripts (wisp.js, wisp.standalone.js without async or
// defer or blocking) get " defer blocking="render"" after their src value
// (the page is not drawn before the runtime has run), their entries
// "deferred":true,
// and the ready script (kReadyStub) follows the block, so the parser never
// waits for the runtime while page scripts still find window.wisp.ready.
// When o.assets holds the one deferrable script's file, its text may stand
// inside a script element (Tree::ScriptText) and no svg or math element begins
// before the ready script's place, that text follows the ready
// script's own inside the ready script instead: the page loads no runtime
// request at all. The tags then get " nomodule" after their src value (the
// browser neither fetches nor runs them), their entries "inlined":true, and
// no preload.
// A page whose runtime
// cannot be served wholly from the carried copies is left untouched and the
// reason is reported. Canonicalisation removes every runtime-map block and
// turns local addresses back into the hosted ones they stood for. Both work
// on bytes: only the affected attribute values and the block change.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/carried/page_runtime/page_scan.h"
#include "core/carried/page_runtime/runtime_url.h"

namespace fernwick::wispruntime {

// Reasons a page's runtime cannot be served from the carried copies.
inline constexpr std::string_view kReleaseMissing = "release-missing";
inline constexpr std::string_view kPathMissing = "path-missing";
inline constexpr std::string_view kMixedVersions = "mixed-versions";

// One rewritten address.
struct Mapping {
  std::string original;   // as the page had it (character references decoded)
  std::string local;      // the local address put in its place
  bool deferred = false;  // serving added defer to the scripts of local
  bool inlined = false;   // serving put local's text inline and nomodule on its scripts
};

// Why a page was left as it was.
struct Unavailable {
  std::string reason;                 // one of the reasons above
  std::vector<std::string> versions;  // distinct versions named, ascending by bytes
};

// The inline script serving puts before a deferred runtime: window.wisp.ready
// exists from there on, and the runtime resolves it once it has started.
// window.wisp.__parsed turns true at DOMContentLoaded, when this script's
// listener (there before any of the page's) calls window.wisp.__start, which
// the runtime sets when it runs among the deferred scripts: the runtime
// starts on the parsed page, before the page's own listeners, as it does
// from a script in the head.
inline constexpr std::string_view kReadyStub =
    R"(<script id="wisp-runtime-ready" wisp="no-save no-watch no-snapshot">(function(){var w=window.wisp=window.wisp||{};)"
    R"(if(!w.__readyResolve){var f;w.ready=new Promise(function(r){f=r});)"
    R"(Object.defineProperty(w,"__readyResolve",{value:f})}if(!("__parsed" in w)){)"
    R"(Object.defineProperty(w,"__parsed",{value:false,writable:true});)"
    R"(document.addEventListener("DOMContentLoaded",function(){w.__parsed=true;)"
    R"(if(typeof w.__start==="function")w.__start()},{once:true})}})();</script>)";


// How many rewritten scripts a projection asks the browser to fetch early.
inline constexpr size_t kMaxPreloads = 4;

struct Projection {
  std::string text;                        // the projected page (the page itself when nothing changed)
  std::vector<Mapping> mappings;           // empty when nothing changed
  // The "Link" header value that has the browser fetch the rewritten
  // scripts (the first kMaxPreloads, each once) as soon as the answer's
  // headers arrive, before it parses the page up to their tags; empty when
  // there is none.
  std::string preload;
  std::optional<Unavailable> unavailable;  // set when the page was left unchanged for that reason
};

// Whether the page may hold an address that projection rewrites (one look
// for the texts such addresses hold, in any ASCII letter case): projection
// changes nothing in a page without them.
// without_words: the caller found neither "wispjs" nor "&#" in the page
// (kProjectionWords, any case), so only the release's other hosts are looked
// for (none: no look at all).
bool MayProject(std::string_view page, const Options& o, bool without_words = false);
// The texts every projected address holds one of, whatever the release:
// the runtime's name (its hosted host holds it too) and a character
// reference (an address written with one); the second is exact.
inline constexpr std::string_view kProjectionWords[] = {"wispjs", "&#"};
// The page with its hosted runtime addresses pointed at the carried copies
// (o.releases, o.selected, o.page_url; the map block unless o.omit_map).
// Callers use text only when mappings is not empty.
Projection ProjectRuntimeHTML(std::string_view page, const Options& o);

// Texts (in any ASCII letter case) of which a page holds at least one when
// it may hold a local runtime address or a runtime-map block: a page without
// them is its own canonical form.
inline constexpr std::string_view kLocalMarkers[] = {"/_/wispjs/", kMapID, "&#", "&sol;", "&lowbar;"};
// Whether the page holds one of kLocalMarkers.
bool MayHoldLocalAddresses(std::string_view page);

struct Canonical {
  std::string text;        // the canonical page
  int rewritten = 0;       // addresses turned back into hosted ones
  bool found_map = false;  // a runtime-map block was found (and removed)
};

// The page with local runtime addresses (relative, or behind page_url's
// origin) turned back into hosted ones, every runtime-map block and ready
// script removed, and the attributes that serving added (as it wrote them
// or as a document writes them back, " defer=\"\" blocking=\"render\"",
// " nomodule=\"\"") taken off the scripts the map marks deferred or inlined.
// Callers write text only when rewritten > 0 or found_map.
Canonical CanonicalizeRuntimeHTML(std::string_view page, const Releases* releases, std::string_view page_url);

// The runtime-map block for the mappings of one version.
std::string MapBlock(std::string_view version, const std::vector<Mapping>& mappings);

}  // namespace fernwick::wispruntime
