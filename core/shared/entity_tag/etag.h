// The document entity tag and the If-Match test.
//
// A document's entity tag is the first 16 lower-case hexadecimal digits of
// the SHA-256 digest of its bytes exactly as stored (no line-ending or
// encoding normalisation; callers strip the attributes they inject into the
// <html> tag before hashing). The tag travels bare in ETag headers and JSON
// answers; If-Match may carry it bare, double-quoted or with a "W/" (any
// case) in front, alone or in a comma-separated list, or "*" for any existing
// (non-empty) document. Every server that hands out or checks tags uses these
// two functions so that a tag from one is accepted by all others.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::specwire {

// Number of hexadecimal digits in an entity tag.
inline constexpr size_t kEtagLength = 16;

// The entity tag of the document's bytes (of zero bytes for an empty or
// missing document). Never fails.
std::string Etag(std::string_view document);
// The same from the document's raw SHA-256.
std::string EtagOfDigest(std::string_view sha256);

// True when the If-Match header value admits a write over the document whose
// current bytes are given (empty bytes for a missing file). "*" matches any
// non-empty document; otherwise any listed piece, trimmed and stripped of a
// "W/" and one pair of double quotes, must equal the tag byte for byte.
// Hashes the document at most once.
bool IfMatchSatisfied(std::string_view header, std::string_view document);
// The same test for a document already hashed: tag is its entity tag and
// empty_document whether it has no bytes.
bool IfMatchSatisfiedByTag(std::string_view header, std::string_view tag, bool empty_document);

}  // namespace fernwick::specwire
