// Finding one pattern in a text in time linear in both.
//
// A SubstringSearch is built once from its pattern (Knuth-Morris-Pratt: the
// table of each prefix's longest proper border) and then answers any number
// of texts without copying them. With any_case, ASCII letters match in
// either case; other bytes match exactly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class SubstringSearch {
 public:
  explicit SubstringSearch(std::string_view pattern, bool any_case = false);

  // The offset of the first occurrence in text at or after from, or npos.
  // The empty pattern occurs at from (when from <= text.size()).
  size_t Find(std::string_view text, size_t from = 0) const;
  bool In(std::string_view text) const { return Find(text) != npos; }
  // Every occurrence's offset in text, overlapping ones included, ascending.
  std::vector<size_t> All(std::string_view text) const;

  size_t size() const { return pattern_.size(); }
  static constexpr size_t npos = std::string_view::npos;

 private:
  unsigned char Map(char c) const;

  std::string pattern_;        // lower-cased when any_case
  std::vector<size_t> border_;  // border_[i]: longest proper border of pattern_[0..i]
  bool any_case_;
};

}  // namespace base
