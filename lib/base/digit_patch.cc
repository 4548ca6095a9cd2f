#include "lib/base/digit_patch.h"

#include <algorithm>
#include <cstring>

namespace base {
namespace {

bool IsDigit(char c, PatchDigits digits) {
  if (c >= '0' && c <= '9') return true;
  return digits == PatchDigits::kHex && c >= 'a' && c <= 'f';
}

// Where before and after (of one size) first differ, after.size() when they
// are equal; compared a few pages at a time.
size_t FirstDifference(std::string_view before, std::string_view after) {
  constexpr size_t kStep = 4096;
  size_t at = 0;
  while (at < after.size()) {
    const size_t n = std::min(kStep, after.size() - at);
    if (std::memcmp(before.data() + at, after.data() + at, n) != 0) break;
    at += n;
  }
  while (at < after.size() && before[at] == after[at]) ++at;
  return at;
}

}  // namespace

std::optional<std::pair<size_t, size_t>> DigitPatch(std::string_view before, std::string_view after,
                                                    PatchDigits digits, size_t most) {
  if (before.size() != after.size()) return std::nullopt;
  const size_t from = FirstDifference(before, after);
  if (from == after.size()) return std::pair<size_t, size_t>{from, from};
  // Past the end of the block (or of the longest span) nothing may differ.
  const size_t block_end = (from / kPatchBlock + 1) * kPatchBlock;
  const size_t end = std::min({from + std::max<size_t>(most, 1), block_end, after.size()});
  if (std::memcmp(before.data() + end, after.data() + end, after.size() - end) != 0) return std::nullopt;
  size_t to = end;
  while (to > from && before[to - 1] == after[to - 1]) --to;
  for (size_t i = from; i < to; ++i) {
    if (before[i] != after[i] && (!IsDigit(before[i], digits) || !IsDigit(after[i], digits))) return std::nullopt;
  }
  return std::pair<size_t, size_t>{from, to};
}

}  // namespace base
