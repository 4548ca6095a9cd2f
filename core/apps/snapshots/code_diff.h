// The line diff of two code texts, without context lines: the common
// leading and then trailing lines are dropped; what is left is diffed by
// longest common subsequence ("- " removed, "+ " added, a removal first on
// a tie), or, when either side has more than 2,000 lines left, given as
// every removed line followed by every added one. So the table never
// passes 2,001 by 2,001 cells.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fernwick::pageapps {

inline constexpr size_t kMaxDiffTableLines = 2000;

struct LineDiff {
  std::vector<std::string> lines;
  bool cut = false;  // more than `most` lines; the first `most` are kept
  bool operator==(const LineDiff&) const = default;
};

// before and after split at every line feed.
LineDiff CodeDiff(std::string_view before, std::string_view after, size_t most);

}  // namespace fernwick::pageapps
