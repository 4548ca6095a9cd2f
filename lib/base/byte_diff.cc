#include "lib/base/byte_diff.h"

#include <string.h>  // memmem

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace base {
namespace {

// The blocks of the new text looked for in the old one: near where the old
// text was left, as long as the shortest copy worth keeping, so that one
// fits between two close edits; far from it, long enough that markup
// repeated on every line seldom matches by chance.
constexpr size_t kNeedle = 16;
constexpr size_t kWideNeedle = 32;
// Where the first search for a meeting looks: this far after where the old
// text was left, plus twice the distance of the block from where the texts
// parted (an insertion of k bytes meets again k bytes earlier in the old
// text than in the new). Small, so that a block of markup repeated on every
// line is found on its own line and not on the next.
constexpr size_t kNearWindow = 256;
// The searches for where two texts meet again, in turn: blocks of the new
// text at growing distances from where the texts parted, each looked for
// near where the old text was left (an edit of a few bytes), then further
// after it (a cut), then near for blocks further on (a long insertion) and
// last in the whole window on both sides. Each stage's first and last
// distance and growth, and how far after the old text's place it looks (0:
// the near window; SIZE_MAX: the limits' window, on both sides); the last
// stages stop once a block lies past the new bytes allowed.
struct Stage {
  size_t first, last, growth, window;
};
constexpr Stage kStages[] = {
    {4, 64, 2, 0},
    {4, 64, 4, 8192},
    {128, SIZE_MAX, 2, 0},
    {256, SIZE_MAX, 4, SIZE_MAX},
};

uint64_t Load(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The blocks a long equal run is passed in: a large one at a time, then,
// in the large block that differs, a small one at a time.
constexpr size_t kBlocks[] = {4096, 256};

// How many bytes a and b begin with alike, at most n.
size_t SameAhead(const char* a, const char* b, size_t n) {
  size_t k = 0;
  for (const size_t block : kBlocks) {
    while (k + block <= n && std::memcmp(a + k, b + k, block) == 0) k += block;
  }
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
  size_t k = 0;
  for (const size_t block : kBlocks) {
    while (k + block <= n && std::memcmp(a_end - k - block, b_end - k - block, block) == 0) k += block;
  }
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
    const size_t reach = allow > SIZE_MAX / 4 ? SIZE_MAX / 2 : allow * 2 + kStages[0].first;
    for (const Stage& stage : kStages) {
      for (size_t d = stage.first; d <= stage.last; d *= stage.growth) {
        const size_t at = std::min(i + d, end - kNeedle);
        // A block past a run of new bytes finds the run's end (the copy is
        // extended back to it): blocks up to twice the allowance away are
        // looked for, none further.
        if (at - i > reach) break;
        std::optional<size_t> hit;
        if (stage.window == 0) {
          hit = Find(at, kNeedle, j, j + kNearWindow + 2 * (at - i));
        } else if (at + kWideNeedle <= end) {
          hit = Find(at, kWideNeedle, j, j + std::min(stage.window, wide));
          if (!hit && stage.window == SIZE_MAX) hit = Find(at, kWideNeedle, j - std::min(j, wide), j + kNeedle - 1);
        }
        if (hit) return Extend(i, at, *hit, end);
        if (spent()) return std::nullopt;
        if (at == end - kNeedle) break;
      }
    }
    return std::nullopt;
  }

 private:
  // Where the block of after's `size` bytes at `at` starts in before's bytes
  // [from, to + size).
  std::optional<size_t> Find(size_t at, size_t size, size_t from, size_t to) {
    const size_t stop = std::min(before_.size(), to + size);
    if (from >= stop || stop - from < size) return std::nullopt;
    work_.searches++;
    const void* p = memmem(before_.data() + from, stop - from, after_.data() + at, size);
    if (!p) {
      work_.searched += stop - from;
      return std::nullopt;
    }
    const size_t hit = static_cast<const char*>(p) - before_.data();
    work_.searched += hit - from + size;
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

// Short copies inside runs of new bytes, from the old text near each run:
// the old bytes around the run are indexed by their first four bytes (the
// last place of each), then the run is read once, taking the copy the index
// offers at each place when it is long enough.
class NearCopies {
 public:
  NearCopies(std::string_view before, std::string_view after, const ByteDiffLimits& limits)
      : before_(before), after_(after), least_(std::max<size_t>(limits.short_copy, 4)),
        shortest_run_(std::max(least_, limits.long_run)), window_(limits.short_window) {}

  // Appends the short copies of after's bytes [a, b), whose old place is
  // about anchor in before.
  void Fill(size_t a, size_t b, size_t anchor, std::vector<CopyRange>& out) {
    if (b - a < shortest_run_) return;
    const size_t lo = anchor - std::min(anchor, window_);
    const size_t hi = std::min(before_.size(), anchor + window_ + (b - a));
    if (hi <= lo || hi - lo < least_) return;
    if (place_.empty()) {
      place_.assign(kSlots, 0);
      stamp_.assign(kSlots, 0);
    }
    ++stamp_now_;
    for (size_t p = lo; p + 4 <= hi; ++p) {
      const uint32_t h = Hash(before_.data() + p);
      place_[h] = static_cast<uint32_t>(p);
      stamp_[h] = stamp_now_;
    }
    size_t p = a;
    while (p + least_ <= b) {
      const uint32_t h = Hash(after_.data() + p);
      if (stamp_[h] == stamp_now_) {
        const size_t from = place_[h];
        const size_t size = SameAhead(after_.data() + p, before_.data() + from, std::min(b - p, before_.size() - from));
        if (size >= least_) {
          out.push_back(CopyRange{p, from, size});
          p += size;
          continue;
        }
      }
      ++p;
    }
  }

 private:
  static constexpr int kSlotBits = 12;
  static constexpr size_t kSlots = size_t{1} << kSlotBits;

  static uint32_t Hash(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return (v * 2654435761u) >> (32 - kSlotBits);
  }

  std::string_view before_, after_;
  const size_t least_, shortest_run_, window_;
  std::vector<uint32_t> place_, stamp_;  // the slot's last old place, and which run set it
  uint32_t stamp_now_ = 0;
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
  size_t new_bytes = 0, run = 0, long_runs = 0;  // run: new bytes since the last copy
  auto add_new = [&](size_t k) {
    new_bytes += k;
    run += k;
  };
  auto end_run = [&] {
    if (run >= limits.long_run) long_runs += run;
    run = 0;
  };
  auto within = [&] {
    return new_bytes <= limits.most_new_bytes && copies.size() <= limits.most_copies &&
           long_runs <= limits.most_long_run_bytes;
  };
  auto keep = [&](const CopyRange& c) {
    if (c.size >= limits.min_copy) {
      end_run();
      copies.push_back(c);
    } else {
      add_new(c.size);  // too short a copy: part of the run
    }
    w.new_bytes = new_bytes;
    w.long_run_bytes = long_runs;
    return within();
  };
  if (!keep({0, 0, prefix})) return std::nullopt;
  Walk walk(before, after, limits, w);
  size_t i = prefix, j = prefix;
  // Once the old text is walked up to where the common end begins, the rest
  // of the new text before it was inserted there: no search can find it.
  while (i < end && j < m - suffix) {
    // A run longer than either allowance ends the diff: no need to look past it.
    const size_t long_allow = limits.most_long_run_bytes == SIZE_MAX
                                  ? SIZE_MAX
                                  : std::max(limits.most_long_run_bytes - long_runs, limits.long_run - 1);
    const auto c = walk.Meet(i, j, end, std::min(limits.most_new_bytes - new_bytes, long_allow));
    if (!c) {
      if (walk.spent()) return std::nullopt;
      break;
    }
    add_new(c->to - i);
    if (!keep(*c)) return std::nullopt;
    i = c->to + c->size;
    j = c->from + c->size;
  }
  add_new(end - std::min(i, end));
  bool kept = keep({end, m - suffix, suffix});
  end_run();
  w.long_run_bytes = long_runs;
  kept = kept && within();
  if (!kept) return std::nullopt;
  if (limits.short_copy == 0 || m > UINT32_MAX) return copies;

  std::vector<CopyRange> all;
  all.reserve(copies.size() * 2);
  NearCopies near(before, after, limits);
  size_t at = 0, anchor = 0;
  for (const CopyRange& c : copies) {
    near.Fill(at, c.to, anchor, all);
    all.push_back(c);
    at = c.to + c.size;
    anchor = c.from + c.size;
  }
  near.Fill(at, n, anchor, all);
  return all;
}

}  // namespace base
