#include "lib/base/substring.h"

namespace base {

SubstringSearch::SubstringSearch(std::string_view pattern, bool any_case) : any_case_(any_case) {
  pattern_.reserve(pattern.size());
  for (char c : pattern) pattern_.push_back(static_cast<char>(Map(c)));
  border_.assign(pattern_.size(), 0);
  size_t k = 0;
  for (size_t i = 1; i < pattern_.size(); i++) {
    while (k > 0 && pattern_[i] != pattern_[k]) k = border_[k - 1];
    if (pattern_[i] == pattern_[k]) k++;
    border_[i] = k;
  }
}

unsigned char SubstringSearch::Map(char c) const {
  unsigned char b = static_cast<unsigned char>(c);
  if (any_case_ && b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b | 0x20);
  return b;
}

size_t SubstringSearch::Find(std::string_view text, size_t from) const {
  if (from > text.size()) return npos;
  if (pattern_.empty()) return from;
  const size_t m = pattern_.size();
  size_t k = 0;
  for (size_t i = from; i < text.size(); i++) {
    const char c = static_cast<char>(Map(text[i]));
    while (k > 0 && c != pattern_[k]) k = border_[k - 1];
    if (c == pattern_[k]) k++;
    if (k == m) return i + 1 - m;
  }
  return npos;
}

std::vector<size_t> SubstringSearch::All(std::string_view text) const {
  std::vector<size_t> out;
  if (pattern_.empty()) {
    for (size_t i = 0; i <= text.size(); i++) out.push_back(i);
    return out;
  }
  const size_t m = pattern_.size();
  size_t k = 0;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = static_cast<char>(Map(text[i]));
    while (k > 0 && c != pattern_[k]) k = border_[k - 1];
    if (c == pattern_[k]) k++;
    if (k == m) {
      out.push_back(i + 1 - m);
      k = border_[m - 1];
    }
  }
  return out;
}

}  // namespace base
