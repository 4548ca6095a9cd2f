#include "lib/base/byte_diff.h"

#include <string.h>  // memmem

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace base {
namespace {

// The block of the new text looked for in the old one: long enough that a
// page's repeated markup seldom matches it by chance.
constexpr size_t kNeedle = 32;
// Where the first search for a meeting looks: this far after where the old
// text was left, plus twice the distance of the block from where the texts
// parted (an insertion of k bytes meets again k bytes earlier in the old
// text than in the new).
constexpr size_t kNearWindow = 2048;
// The first block is looked for this far after where the texts parted; each
// next one four times as far.
constexpr size_t kFirstProbe = 8;
constexpr size_t kProbeGrowth = 4;

uint64_t Load(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// How many bytes a and b begin with alike, at most n.
size_t SameAhead(const char* a, const char* b, size_t n) {
  constexpr size_t kBlock = 256;
  size_t k = 0;
  while (k + kBlock <= n && std::memcmp(a + k, b + k, kBlock) == 0) k += kBlock;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + 8 <= n; k += 8) {
      if (const uint64_t x = Load(a + k) ^ Load(b + k); x != 0) return k + std::countr_zero(x) / 8;
    }
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

// How many bytes right before a_end and b_end are alike, at most n.
size_t SameBehind(const char* a_end, const char* b_end, size_t n) {
  constexpr size_t kBlock = 256;
  size_t k = 0;
  while (k + kBlock <= n && std::memcmp(a_end - k - kBlock, b_end - k - kBlock, kBlock) == 0) k += kBlock;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + 8 <= n; k += 8) {
      if (const uint64_t x = Load(a_end - k - 8) ^ Load(b_end - k - 8); x != 0) return k + std::countl_zero(x) / 8;
    }
  }
  while (k < n && *(a_end - k - 1) == *(b_end - k - 1)) ++k;
  return k;
}

class Walk {
 public:
  Walk(std::string_view before, std::string_view after, const ByteDiffLimits& limits, ByteDiffWork& work)
      : before_(before), after_(after), limits_(limits), work_(work) {}

  bool spent() const { return work_.searched > limits_.most_searched; }

  // The first copy that starts at or after i in after (before end, the most
  // new bytes skipped first being allow), looked for around j in before.
  std::optional<CopyRange> Meet(size_t i, size_t j, size_t end, size_t allow) {
    if (end - i < kNeedle) return std::nullopt;
    const size_t wide = std::max(limits_.window, kNearWindow);
    for (const bool near : {true, false}) {
      for (size_t d = kFirstProbe;; d *= kProbeGrowth) {
        const size_t at = std::min(i + d, end - kNeedle);
        // A block past a run of new bytes finds the run's end (the copy is
        // extended back to it): the first block past the allowance is the last.
        if (at - i > allow * kProbeGrowth + kFirstProbe) break;
        std::optional<size_t> hit;
        if (near) {
          hit = Find(at, j, j + kNearWindow + 2 * (at - i));
        } else {
          hit = Find(at, j, j + wide);
          if (!hit) hit = Find(at, j - std::min(j, wide), j + kNeedle - 1);
        }
        if (hit) return Extend(i, at, *hit, end);
        if (spent()) return std::nullopt;
        if (at == end - kNeedle) break;
      }
    }
    return std::nullopt;
  }

 private:
  // Where the block of after at `at` starts in before's bytes [from, to + kNeedle).
  std::optional<size_t> Find(size_t at, size_t from, size_t to) {
    const size_t stop = std::min(before_.size(), to + kNeedle);
    if (from >= stop || stop - from < kNeedle) return std::nullopt;
    work_.searches++;
    const void* p = memmem(before_.data() + from, stop - from, after_.data() + at, kNeedle);
    if (!p) {
      work_.searched += stop - from;
      return std::nullopt;
    }
    const size_t hit = static_cast<const char*>(p) - before_.data();
    work_.searched += hit - from + kNeedle;
    return hit;
  }

  // The whole equal run through after's `at` and before's `hit`, not
  // reaching before i or after end in after.
  CopyRange Extend(size_t i, size_t at, size_t hit, size_t end) const {
    const size_t back = SameBehind(after_.data() + at, before_.data() + hit, std::min(at - i, hit));
    const size_t ahead = SameAhead(after_.data() + at, before_.data() + hit, std::min(end - at, before_.size() - hit));
    return CopyRange{at - back, hit - back, back + ahead};
  }

  std::string_view before_, after_;
  const ByteDiffLimits& limits_;
  ByteDiffWork& work_;
};

}  // namespace

std::optional<std::vector<CopyRange>> ByteDiff(std::string_view before, std::string_view after,
                                               const ByteDiffLimits& limits, ByteDiffWork* work) {
  ByteDiffWork own;
  ByteDiffWork& w = work ? *work : own;
  const size_t n = after.size(), m = before.size();
  const size_t prefix = SameAhead(after.data(), before.data(), std::min(n, m));
  const size_t suffix = SameBehind(after.data() + n, before.data() + m, std::min(n, m) - prefix);
  const size_t end = n - suffix;

  std::vector<CopyRange> copies;
  size_t new_bytes = 0;
  auto keep = [&](const CopyRange& c) {
    if (c.size >= limits.min_copy) {
      copies.push_back(c);
    } else {
      new_bytes += c.size;
    }
    return new_bytes <= limits.most_new_bytes && copies.size() <= limits.most_copies;
  };
  if (!keep({0, 0, prefix})) return std::nullopt;
  Walk walk(before, after, limits, w);
  size_t i = prefix, j = prefix;
  // Once the old text is walked up to where the common end begins, the rest
  // of the new text before it was inserted there: no search can find it.
  while (i < end && j < m - suffix) {
    const auto c = walk.Meet(i, j, end, limits.most_new_bytes - new_bytes);
    if (!c) {
      if (walk.spent()) return std::nullopt;
      break;
    }
    new_bytes += c->to - i;
    if (!keep(*c)) return std::nullopt;
    i = c->to + c->size;
    j = c->from + c->size;
  }
  new_bytes += end - std::min(i, end);
  if (!keep({end, m - suffix, suffix})) return std::nullopt;
  return copies;
}

}  // namespace base
