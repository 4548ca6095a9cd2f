#include "core/agents/git_read/glob.h"

#include <vector>

#include "lib/base/utf8.h"

namespace fernwick::gitread {

namespace {

std::vector<std::string_view> SplitSlash(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t end = s.find('/', start);
    if (end == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

// One character of text (a whole UTF-8 sequence, or one invalid byte).
size_t CharLen(std::string_view s) {
  const size_t n = base::DecodeRune(s).size;
  return n == 0 ? 1 : n;
}

// Matches one class at p[0] == '[' against the character c; sets *len to
// the class's length in p. False with *len 0 for a class that never closes.
bool MatchClass(std::string_view p, std::string_view c, size_t* len) {
  *len = 0;
  size_t i = 1;
  bool negate = false;
  if (i < p.size() && p[i] == '^') {
    negate = true;
    ++i;
  }
  const char32_t ch = base::DecodeRune(c).rune;
  bool matched = false;
  bool first = true;
  while (i < p.size() && (p[i] != ']' || first)) {
    first = false;
    auto take = [&](char32_t* out) -> bool {
      if (i < p.size() && p[i] == '\\') ++i;
      if (i >= p.size()) return false;
      const base::DecodedRune r = base::DecodeRune(p.substr(i));
      *out = r.rune;
      i += r.size == 0 ? 1 : r.size;
      return true;
    };
    char32_t lo = 0, hi = 0;
    if (!take(&lo)) return false;
    hi = lo;
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      ++i;
      if (!take(&hi)) return false;
    }
    if (lo <= ch && ch <= hi) matched = true;
  }
  if (i >= p.size()) return false;
  *len = i + 1;
  return matched != negate;
}

// Whether a whole element matches a shell pattern element.
bool MatchElement(std::string_view p, std::string_view s) {
  // Iterative match with backtracking to the last star.
  size_t pi = 0, si = 0;
  size_t star_p = std::string_view::npos, star_s = 0;
  while (si < s.size()) {
    if (pi < p.size()) {
      const char c = p[pi];
      if (c == '*') {
        star_p = ++pi;
        star_s = si;
        continue;
      }
      if (c == '?') {
        ++pi;
        si += CharLen(s.substr(si));
        continue;
      }
      if (c == '[') {
        size_t len = 0;
        if (MatchClass(p.substr(pi), s.substr(si), &len)) {
          pi += len;
          si += CharLen(s.substr(si));
          continue;
        }
      } else {
        size_t lit = pi;
        if (c == '\\' && pi + 1 < p.size()) lit = pi + 1;
        if (p[lit] == s[si]) {
          pi = lit + 1;
          ++si;
          continue;
        }
      }
    }
    if (star_p == std::string_view::npos) return false;
    pi = star_p;
    star_s += CharLen(s.substr(star_s));
    si = star_s;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool MatchParts(const std::vector<std::string_view>& pat, size_t pi, const std::vector<std::string_view>& path,
                size_t si) {
  while (pi < pat.size()) {
    if (pat[pi] == "**") {
      for (size_t k = si; k <= path.size(); ++k)
        if (MatchParts(pat, pi + 1, path, k)) return true;
      return false;
    }
    if (si >= path.size() || !MatchElement(pat[pi], path[si])) return false;
    ++pi;
    ++si;
  }
  return si == path.size();
}

}  // namespace

bool ValidPattern(std::string_view pattern) {
  if (pattern.empty() || pattern.find('\0') != std::string_view::npos) return false;
  size_t stars = 0;
  for (size_t at = pattern.find("**"); at != std::string_view::npos; at = pattern.find("**", at + 2)) ++stars;
  if (stars > 2) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (i + 1 >= pattern.size()) return false;
      ++i;
    } else if (pattern[i] == '[') {
      size_t len = 0;
      MatchClass(pattern.substr(i), "a", &len);
      if (len == 0) return false;
      i += len - 1;
    }
  }
  return true;
}

bool MatchGlob(std::string_view pattern, std::string_view path) {
  if (pattern.find('/') == std::string_view::npos) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) path = ".";
    const size_t slash = path.rfind('/');
    return MatchElement(pattern, slash == std::string_view::npos ? path : path.substr(slash + 1));
  }
  return MatchParts(SplitSlash(pattern), 0, SplitSlash(path), 0);
}

}  // namespace fernwick::gitread
