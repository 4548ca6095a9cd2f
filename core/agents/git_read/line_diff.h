// The line diff of two texts: Myers' algorithm in linear space over lines
// (a line keeps its line feed, so a last line without one differs from the
// same line with one). Work stops at a deadline: the parts not yet compared
// then count as deleted and inserted whole, a coarser but still correct diff.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fernwick::gitread {

enum class LineOp : uint8_t { kEqual, kDelete, kInsert };

struct LineEdit {
  LineOp op;
  uint32_t a;  // line of the old text (equal, delete); for insert, the old lines before it
  uint32_t b;  // line of the new text (equal, insert); for delete, the new lines before it
};

struct LineDiff {
  std::vector<std::string_view> a, b;  // the lines of both texts
  std::vector<LineEdit> edits;         // in order: every line of a and b once
};

// The texts' lines split after each line feed.
std::vector<std::string_view> SplitLines(std::string_view text);

// The diff of old_text and new_text, compared until deadline.
LineDiff DiffLines(std::string_view old_text, std::string_view new_text,
                   std::chrono::steady_clock::time_point deadline);

}  // namespace fernwick::gitread
