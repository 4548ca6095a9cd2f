// Which bytes of a new text are copies of an old one, for texts that differ
// in a few places (an edited document against an earlier version of it).
// The diff walks both texts once: equal runs are compared a word at a time,
// and where they part, a short block of the new text is looked for in a
// bounded window of the old one around where the old text was left. Every
// search is bounded and the whole diff gives up once it has looked through
// the bytes its limits allow, so a text that is not a few edits away (random
// bytes, a rewrite, a block moved far) costs at most a bounded multiple of
// the texts' sizes and answers nullopt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace base {

// The new text's bytes [to, to + size) equal the old text's [from, from + size).
struct CopyRange {
  size_t to = 0;
  size_t from = 0;
  size_t size = 0;
  bool operator==(const CopyRange&) const = default;
};

struct ByteDiffLimits {
  // Most bytes of the new text that may lie outside every copy.
  size_t most_new_bytes = 65536;
  // Most of them in runs of at least long_run bytes (typed or pasted text,
  // rather than a value rewritten here and there).
  size_t most_long_run_bytes = SIZE_MAX;
  size_t long_run = 16;
  // Most copies.
  size_t most_copies = 4096;
  // Most bytes of the old text looked through while finding where the two
  // texts meet again, over the whole diff.
  size_t most_searched = size_t{8} << 20;
  // How far before or after where the old text was left a meeting is looked for.
  size_t window = 65536;
  // Shortest copy kept where the two texts meet again; shorter equal runs
  // count as new bytes.
  size_t min_copy = 16;
  // Inside a run of new bytes of at least long_run bytes, copies of at
  // least this many bytes (0: none) from the old text within short_window
  // bytes of where the run is, as a run of inserted words often repeats
  // words that stand near it (a value rewritten in a shorter run seldom does).
  size_t short_copy = 0;
  size_t short_window = 512;
};

// What one diff did, for callers that report or check its cost (up to
// where it gave up, when it did).
struct ByteDiffWork {
  size_t searched = 0;  // old bytes looked through by the searches
  size_t searches = 0;
  size_t new_bytes = 0;       // bytes outside the copies of at least min_copy bytes
  size_t long_run_bytes = 0;  // of them, in runs of at least long_run bytes
};

// The copies that make after from before, ordered by `to`, none overlapping
// another in after, each at least limits.min_copy bytes long (or
// limits.short_copy, inside runs of new bytes); after's bytes outside them
// are new. nullopt when the limits are passed (counted before the short
// copies are looked for).
std::optional<std::vector<CopyRange>> ByteDiff(std::string_view before, std::string_view after,
                                               const ByteDiffLimits& limits, ByteDiffWork* work = nullptr);

}  // namespace base
