// Time per level of deep pages of several sizes, the sizes taking turns so
// that the ones compared meet the same machine load.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace fernwick::bench {

// Microseconds per level of `reps` runs of fn over a page of `levels` levels.
inline double MicrosPerLevel(int reps, int levels, const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) fn();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
         (static_cast<double>(reps) * levels);
}

// One round's microseconds per level for each size of `levels` (smallest
// first, largest last): `turns` turns of the sizes one after another,
// forward then backward (every other round starting backward), so that the
// sizes compared are timed within milliseconds of each other and a change of
// the machine's load falls on all of them alike. Every sample of a smaller
// size repeats its work until it covers as many levels as one of the
// largest, so each sample is tens of milliseconds, not one or two. run(k)
// runs the work once on the page of size k; a size for which skip(k) holds
// is left out (0).
inline std::vector<double> PerLevelInTurns(int round, int turns, std::span<const int> levels,
                                           const std::function<void(size_t)>& run,
                                           const std::function<bool(size_t)>& skip = {}) {
  const size_t sizes = levels.size();
  std::vector<double> us(sizes, 0.0);
  for (int turn = 0; turn < turns; ++turn) {
    for (size_t i = 0; i < sizes; ++i) {
      const size_t k = (round + turn) % 2 == 0 ? i : sizes - 1 - i;
      if (skip && skip(k)) continue;
      us[k] += MicrosPerLevel(levels.back() / levels[k], levels[k], [&] { run(k); }) / turns;
    }
  }
  return us;
}

}  // namespace fernwick::bench
