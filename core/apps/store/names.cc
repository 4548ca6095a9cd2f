#include "core/apps/store/names.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "lib/base/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::pageapps {

namespace {

struct Range {
  char32_t lo, hi;
};

// Unicode category Cf (format characters).
constexpr Range kFormat[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

std::vector<char32_t> Runes(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  while (!s.empty()) {
    base::DecodedRune d = base::DecodeRune(s);
    out.push_back(d.rune);
    s.remove_prefix(d.size);
  }
  return out;
}

void TrimSpace(std::vector<char32_t>& rs) {
  auto first = std::find_if_not(rs.begin(), rs.end(), base::IsSpaceRune);
  rs.erase(rs.begin(), first);
  while (!rs.empty() && base::IsSpaceRune(rs.back())) rs.pop_back();
}

}  // namespace

bool HiddenRune(char32_t r) {
  if (r <= 0x1F || (r >= 0x7F && r <= 0x9F) || r == 0x2028 || r == 0x2029) return true;
  auto it = std::upper_bound(std::begin(kFormat), std::end(kFormat), r,
                             [](char32_t x, const Range& range) { return x < range.lo; });
  return it != std::begin(kFormat) && r <= std::prev(it)->hi;
}

std::string CleanName(std::string_view name) {
  // Separators become hyphens and hidden characters go.
  std::vector<char32_t> kept;
  for (char32_t r : Runes(name)) {
    if (r == '/' || r == ':' || r == '\\') r = '-';
    if (!HiddenRune(r)) kept.push_back(r);
  }
  // Runs of white space become one space; the ends lose theirs.
  std::vector<char32_t> joined;
  bool gap = false;
  for (char32_t r : kept) {
    if (base::IsSpaceRune(r)) {
      gap = !joined.empty();
      continue;
    }
    if (gap) joined.push_back(' ');
    gap = false;
    joined.push_back(r);
  }
  auto first = std::find_if(joined.begin(), joined.end(), [](char32_t r) { return r != '.' && r != ' '; });
  joined.erase(joined.begin(), first);
  if (joined.size() > kMaxNameRunes) {
    joined.resize(kMaxNameRunes);
    TrimSpace(joined);
  }
  std::string out;
  for (char32_t r : joined) base::AppendRune(out, r);
  return out;
}

std::string SafeName(std::string_view name, std::string_view fallback) {
  std::string s = CleanName(name);
  if (s.empty()) s = CleanName(fallback);
  if (s.empty()) s = "Untitled";
  return s;
}

}  // namespace fernwick::pageapps
