// The update feed: an envelope {"payload": base64 of the release record,
// "signatures": [{"keyId", "sig"}]} that one of the trusted Ed25519 keys must
// have signed (plain Ed25519 over the decoded payload bytes). Entries under
// an unknown key id, or whose signature does not decode to 64 bytes, are
// skipped; the first that verifies is enough.
//
// The release record: schema 1, app "fernwick", version X.Y.Z, and
// artifacts keyed "<os>-<arch>" each with an https url, a sha256 of 64
// lower-case hex digits and a size above 0.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "lib/base/error.h"

namespace fernwick::update {

// Key id -> raw 32-byte Ed25519 public key.
using KeyTable = std::map<std::string, std::string>;

struct Artifact {
  std::string url;
  std::string sha256;
  int64_t size = 0;
};

struct Release {
  int64_t schema = 0;
  std::string app, channel, version, date, source_sha;
  std::map<std::string, Artifact> artifacts;

  // Whether this release's version is above v.
  bool Newer(const std::string& v) const;
  // The artifact under "<os>-<arch>".
  std::optional<Artifact> ArtifactFor(const std::string& os, const std::string& arch) const;
};

// The release record of a feed that keys signed, or why not.
base::Result<Release> VerifyFeed(std::string_view bytes, const KeyTable& keys);

}  // namespace fernwick::update
