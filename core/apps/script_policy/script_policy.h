// The script policy of an app page whose declaration asks for full access
// or a service power: which of its scripts count as its own, and the
// Content-Security-Policy text that limits where its scripts and workers
// come from (inline scripts and evaluated code stay allowed).
//
// References are resolved against the page address (references.h); one of
// the same origin resolves, carries no user information and has the page's
// scheme and host byte for byte. The core's own scripts are the page
// runtime (/_/wispjs/...) and the offline boot script (/_/offline/boot.js,
// nothing after it); the app's own are local copies of outside scripts
// (/_/appscript/ + 32 lower-case hex digits + ".js") and, with a reach
// prefix, the files under it outside the core's "/_/" routes. Pure
// functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/trust/code_identity/set.h"

namespace fernwick::pageapps {

// The policy of a page address that is not an http or https address with a host.
inline constexpr std::string_view kNoScriptsPolicy = "script-src 'none'; object-src 'none'; base-uri 'none'";

struct AppScripts {
  std::vector<std::string> unpinned;  // outside scripts the app cannot account for
  std::vector<std::string> allowed;   // the app's own
};

// The identity's UnpinnedV2 then Excused references sorted: the core's own
// dropped, the app's own allowed, the rest unpinned; each list in the order
// first met, without repeats. A page address that does not parse makes
// every reference unpinned. reach_prefix ("/", "/tools/"; empty: none) names
// the folder whose files count as the app's own.
AppScripts FilterAppScripts(std::string_view page_address, std::string_view reach_prefix, const codeset::Set& identity);

// The policy text for a page at page_address: the core's runtime and boot
// script, each reach prefix's folder and each script address (resolved,
// without fragment) as script sources, the core's three workers as worker
// sources, no objects, base of the page's own. Sources that are not
// canonical or would break the text are left out; each is listed once.
std::string ScriptPolicy(std::string_view page_address, const std::vector<std::string>& scripts,
                         const std::vector<std::string>& reach_prefixes);

}  // namespace fernwick::pageapps
