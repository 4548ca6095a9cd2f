#include "lib/base/sha256_stops.h"

#include <algorithm>
#include <utility>

#include "lib/base/common_prefix.h"

namespace base {

Sha256Stops::Sha256Stops(SharedBytes bytes, size_t stride)
    : owned_(std::move(bytes)), bytes_(owned_.view()), stride_((std::max<size_t>(stride, 1) + 63) / 64 * 64) {
  const std::string_view all = bytes_;
  Sha256Hasher hasher;
  size_t at = 0;
  for (; all.size() - at > stride_; at += stride_) {
    hasher.Update(all.substr(at, stride_));
    std::optional<Sha256Hasher> kept = hasher.Copy();
    if (!kept) break;  // (the stops so far serve; the rest is hashed from the last)
    stops_.push_back(std::move(*kept));
  }
  hasher.Update(all.substr(at));
  digest_ = hasher.Final();
}

Sha256Stops::Sha256Stops(std::string_view viewed, std::string digest)
    : bytes_(viewed), stride_(64), digest_(std::move(digest)) {}

std::string Sha256Stops::DigestOf(std::string_view other) const {
  const size_t same = CommonPrefixSize(other, bytes_);
  if (same == bytes_.size() && same == other.size()) return digest_;
  // The last stop at or before the first byte that differs.
  const size_t stop = std::min(same / stride_, stops_.size());
  std::optional<Sha256Hasher> from = stop > 0 ? stops_[stop - 1].Copy() : std::nullopt;
  Sha256Hasher hasher = from ? std::move(*from) : Sha256Hasher();
  hasher.Update(other.substr(from ? stop * stride_ : 0));
  return hasher.Final();
}

}  // namespace base
