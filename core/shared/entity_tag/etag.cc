#include "core/shared/entity_tag/etag.h"

#include <vector>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/strings.h"

namespace fernwick::specwire {

std::string Etag(std::string_view document) { return EtagOfDigest(base::Sha256(document)); }

std::string EtagOfDigest(std::string_view sha256) { return base::HexEncode(sha256.substr(0, kEtagLength / 2)); }

namespace {

// One If-Match piece with its white space, weak marker and one pair of
// double quotes removed.
std::string_view BareTag(std::string_view piece, std::string& storage) {
  storage = base::TrimSpace(piece);
  std::string_view p = storage;
  if (p.size() >= 2 && (p[0] == 'W' || p[0] == 'w') && p[1] == '/') p.remove_prefix(2);
  if (p.size() >= 2 && p.front() == '"' && p.back() == '"') p = p.substr(1, p.size() - 2);
  return p;
}

}  // namespace

bool IfMatchSatisfied(std::string_view header, std::string_view document) {
  if (base::TrimSpace(header) == "*") return !document.empty();
  return IfMatchSatisfiedByTag(header, Etag(document), document.empty());
}

bool IfMatchSatisfiedByTag(std::string_view header, std::string_view tag, bool empty_document) {
  std::string trimmed = base::TrimSpace(header);
  if (trimmed == "*") return !empty_document;
  std::string storage;
  for (const std::string& piece : base::Split(trimmed, ",")) {
    std::string_view bare = BareTag(piece, storage);
    if (!bare.empty() && bare == tag) return true;
  }
  return false;
}

}  // namespace fernwick::specwire
