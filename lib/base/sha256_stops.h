// The SHA-256 of some bytes with the hash's state kept every so many bytes,
// so that the digest of other bytes that begin alike (a page after an edit
// far from its start) is made from where the two part rather than from the
// start.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/crypto.h"
#include "lib/base/shared_bytes.h"

namespace base {

class Sha256Stops {
 public:
  // Hashes bytes, keeping the state after every stride bytes (rounded up to
  // a whole number of the hash's 64-byte blocks).
  explicit Sha256Stops(SharedBytes bytes, size_t stride = size_t{256} << 10);
  // The raw digest of bytes held elsewhere, made as they came (no stops):
  // they must stay where they are, unchanged, while this is used.
  Sha256Stops(std::string_view viewed, std::string digest);

  std::string_view bytes() const { return bytes_; }
  // The raw digest of bytes().
  const std::string& digest() const { return digest_; }
  // The raw digest of other, made from the last state kept within what
  // other and bytes() begin with alike.
  std::string DigestOf(std::string_view other) const;

 private:
  SharedBytes owned_;
  std::string_view bytes_;
  size_t stride_;
  std::vector<Sha256Hasher> stops_;  // stops_[i]: the state after (i + 1) * stride_ bytes
  std::string digest_;
};

}  // namespace base
