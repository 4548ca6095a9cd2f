// Where a small file can be written over in place instead of replaced: a
// record whose new text differs from the one on disk only in a few digits
// (a time, a counter, a hash) inside one disk block. A write inside one
// 512-byte block lands whole, also when the power fails, so the file never
// holds part of the change, and after the write it holds exactly the text a
// replacement would give it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace base {

// The block inside which a write in place lands whole: one disk sector.
inline constexpr size_t kPatchBlock = 512;

enum class PatchDigits {
  kDecimal,  // 0-9
  kHex,      // 0-9 and a-f
};

// The span [from, to) that turns before into after when both have one size,
// every byte that differs is a digit of the kind in both, and the span lies
// inside one kPatchBlock and is at most most bytes long; nullopt otherwise.
// An empty span (from == to == size): they are equal.
std::optional<std::pair<size_t, size_t>> DigitPatch(std::string_view before, std::string_view after,
                                                    PatchDigits digits, size_t most = kPatchBlock);

}  // namespace base
