#include "lib/base/needles.h"

#include <cstring>

namespace base {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

NeedleSet::NeedleSet(std::vector<Needle> needles) {
  for (size_t i = 0; i < needles.size() && i < 64; ++i) {
    const Needle& n = needles[i];
    if (n.text.empty()) continue;
    Pattern p{std::string(n.text), n.any_case};
    if (p.any_case) {
      for (char& c : p.text) c = LowerAscii(c);
    }
    const uint64_t bit = uint64_t{1} << i;
    const unsigned char first = static_cast<unsigned char>(p.text[0]);
    starts_[first] |= bit;
    if (p.any_case && first >= 'a' && first <= 'z') starts_[first - 'a' + 'A'] |= bit;
    all_ |= bit;
    needles_.resize(i + 1);
    needles_[i] = std::move(p);
  }
}

uint64_t NeedleSet::Find(std::string_view text) const {
  uint64_t found = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint64_t candidates = starts_[s[i]] & ~found;
    if (candidates == 0) continue;
    while (candidates != 0) {
      const int k = __builtin_ctzll(candidates);
      candidates &= candidates - 1;
      const Pattern& p = needles_[static_cast<size_t>(k)];
      const size_t len = p.text.size();
      if (len > n - i) continue;
      bool match;
      if (p.any_case) {
        match = true;
        for (size_t j = 1; j < len; ++j) {
          if (LowerAscii(static_cast<char>(s[i + j])) != p.text[j]) {
            match = false;
            break;
          }
        }
      } else {
        match = std::memcmp(s + i, p.text.data(), len) == 0;
      }
      if (match) found |= uint64_t{1} << k;
    }
    if (found == all_) break;
  }
  return found;
}

}  // namespace base
