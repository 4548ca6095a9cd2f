// Runtime addresses: parsing, resolving to carried files, and turning a local
// address back into the hosted one.
//
// Three forms (before "?" and "#"), matched case-sensitively:
//   rolling  https://wispjs.fernwick.dev/vMAJOR/PATH   newest release of MAJOR
//   exact    https://wispjs.fernwick.dev/X.Y.Z/PATH    that release
//   local    /_/wispjs/X.Y.Z/PATH (or behind the page's own origin)
// PATH must decode segment by segment to valid UTF-8 without empty, "." or
// ".." segments, "\" or encoded dots, slashes and backslashes. Every
// operation here only reads its arguments and may run on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/carried/page_runtime/descriptor.h"
#include "core/carried/page_runtime/releases.h"

namespace fernwick::wispruntime {

// The hosted runtime origin's host name.
inline constexpr std::string_view kHostedHost = "wispjs.fernwick.dev";
// The path prefix under which a site serves the carried releases.
inline constexpr std::string_view kLocalPrefix = "/_/wispjs/";

// What address operations and page projection work against.
struct Options {
  const Releases* releases = nullptr;  // the table to resolve against, or none
  std::string selected;                // the version rolling addresses and aliases use
  std::string page_url;                // "http://host/path" of the page, or empty
  bool omit_map = false;               // projection leaves out the runtime-map block
  bool defer_runtime = false;          // projection defers the runtime's own scripts (needs the map)
  // The tree holding the releases' files ("VERSION/PATH"): with
  // defer_runtime, projection puts the runtime's start script into the page
  // from it instead of deferring the script's fetch (see projection.h).
  const Tree* assets = nullptr;
};

// Options with the carried table and selected version.
Options BuiltinOptions(std::string page_url = {}, bool omit_map = false);

enum class URLKind { kRolling, kExact, kLocal };
// "rolling", "exact" or "local".
std::string_view URLKindName(URLKind k);

// A parsed runtime address.
struct Parsed {
  URLKind kind = URLKind::kRolling;
  std::string major;     // the major as written (first number of a version)
  std::string version;   // "X.Y.Z" as written; empty for rolling
  std::string raw_path;  // path behind the version folder, still percent-encoded
  std::string path;      // the decoded path
  std::string search;    // "?..." or empty
  std::string hash;      // "#..." or empty
};

enum class ResolutionKind { kAlias, kRolling, kExact };

// Where a hosted address resolves.
struct Resolution {
  ResolutionKind kind = ResolutionKind::kExact;
  std::string version;        // the release serving it
  std::string path;           // file path inside the release
  std::string search, hash;   // of the address (empty for an alias)
  bool available = false;     // the carried assets hold the file
  std::string canonical_url;  // the address as written
  std::string local_url;      // "/_/wispjs/VERSION/..." when available
};

// The address parsed, or nothing when it is no runtime address. Only
// o.page_url is used (it admits local addresses behind the page's origin).
std::optional<Parsed> ParseRuntimeURL(std::string_view address, const Options& o);

// Where a hosted (rolling, exact or alias) address resolves, or nothing when
// it is none or names a file that cannot be served. An exact address of a
// release that is not carried resolves, unavailable.
std::optional<Resolution> ResolveRuntimeURL(std::string_view address, const Options& o);

// The hosted address that a local address stands for, chosen with the
// descriptor's entries when given; any other text comes back unchanged.
std::string CanonicalizeRuntimeURL(std::string_view address, const Descriptor* descriptor,
                                   const Releases* releases, std::string_view page_url);

// "scheme://host[:port]" of an http or https page address (default ports
// dropped, IPv6 hosts bracketed, scheme and host lower-cased), or nothing.
std::optional<std::string> OriginOf(std::string_view page_url);

// The decoded form of a runtime file path, or nothing when it is refused.
std::optional<std::string> DecodePath(std::string_view raw);

}  // namespace fernwick::wispruntime
