// Relative paths of documents in a served folder as page tokens and the app
// lens compare them: the clean form, its case-blind key, the same-document
// rule, the ".." test and the document a page address names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwick::pagetokens {

// Backslashes as "/", resolved as if from the folder root (".." never
// climbs above it), without the leading "/"; the root itself is "".
std::string CleanLensRel(std::string_view rel);
// The clean form in lower case: the index key of a path.
std::string CanonicalRelKey(std::string_view rel);
// Whether two relative paths name the same document of the folder at base
// (its real path; may be empty): after the clean form both are non-empty
// and equal, or equal but for letter case while base is empty, either path
// cannot be examined below base, or both are the same file.
bool SameDocRel(std::string_view base, std::string_view a, std::string_view b);
// Whether the path part of text holds a ".." segment, also when
// percent-encoded once.
bool HasDotDotSegment(std::string_view text);
// The one segment after prefix (one trailing "/" removed), non-empty and
// free of "/" and "."; none otherwise.
std::optional<std::string_view> SingleSegmentTail(std::string_view path, std::string_view prefix);
// The document path a page address names: its path (normalised, decoded
// once when possible), "/" as "index.html", without the leading "/", cut
// after the first ".html" or ".fernwick", cleaned. Empty when the address
// cannot be read.
std::string ResolveResourceFromHref(std::string_view href);
// Whether an address belongs to the origin of a request whose Host is host:
// a non-empty relative address, or an absolute one of exactly that host.
bool HrefIsThisOrigin(std::string_view href, std::string_view host);
// The three answers above for one address, read once: HrefIsThisOrigin,
// HasDotDotSegment and ResolveResourceFromHref of href.
struct PageHref {
  bool this_origin = false;
  bool dot_dot = false;
  std::string resource;
};
PageHref ReadPageHref(std::string_view href, std::string_view host);

}  // namespace fernwick::pagetokens
