#include "lib/base/strings.h"

#include <algorithm>

#include "lib/base/utf8.h"

namespace base {

bool IsSpaceRune(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {

// The last rune of s and its width ((kRuneError, 1) for an invalid end).
DecodedRune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  size_t end = s.size();
  size_t start = end - 1;
  size_t lim = end >= 4 ? end - 4 : 0;
  while (start > lim && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  auto d = DecodeRune(s.substr(start));
  if (start + d.size != end) return {kRuneError, 1};
  return d;
}

template <typename Pred>
std::string_view TrimLeftFunc(std::string_view s, Pred in) {
  while (!s.empty()) {
    auto d = DecodeRune(s);
    if (!in(d.rune)) break;
    s.remove_prefix(d.size);
  }
  return s;
}

template <typename Pred>
std::string_view TrimRightFunc(std::string_view s, Pred in) {
  while (!s.empty()) {
    auto d = DecodeLastRune(s);
    if (!in(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

auto InCutset(std::string_view cutset) {
  return [cutset](char32_t r) {
    for (size_t i = 0; i < cutset.size();) {
      auto d = DecodeRune(cutset.substr(i));
      if (d.rune == r) return true;
      i += d.size;
    }
    return false;
  };
}

// Splits s after each UTF-8 sequence, into at most n pieces (n < 0: all).
std::vector<std::string> Explode(std::string_view s, int n) {
  std::vector<std::string> out;
  while (!s.empty()) {
    if (n > 0 && static_cast<int>(out.size()) == n - 1) {
      out.emplace_back(s);
      break;
    }
    size_t w = DecodeRune(s).size;
    out.emplace_back(s.substr(0, w));
    s.remove_prefix(w);
  }
  return out;
}

inline char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char UpperASCII(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string TrimSpace(std::string_view s) {
  return std::string(TrimRightFunc(TrimLeftFunc(s, IsSpaceRune), IsSpaceRune));
}

std::string TrimLeftSpace(std::string_view s) { return std::string(TrimLeftFunc(s, IsSpaceRune)); }

std::string Trim(std::string_view s, std::string_view cutset) {
  if (s.empty() || cutset.empty()) return std::string(s);
  auto in = InCutset(cutset);
  return std::string(TrimRightFunc(TrimLeftFunc(s, in), in));
}

std::string TrimLeft(std::string_view s, std::string_view cutset) {
  if (s.empty() || cutset.empty()) return std::string(s);
  return std::string(TrimLeftFunc(s, InCutset(cutset)));
}

std::string TrimRight(std::string_view s, std::string_view cutset) {
  if (s.empty() || cutset.empty()) return std::string(s);
  return std::string(TrimRightFunc(s, InCutset(cutset)));
}

std::string TrimPrefix(std::string_view s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return std::string(s);
}

std::string TrimSuffix(std::string_view s, std::string_view suffix) {
  if (s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return std::string(s);
}

std::vector<std::string> SplitN(std::string_view s, std::string_view sep, int n) {
  if (n == 0) return {};
  if (sep.empty()) return Explode(s, n);
  std::vector<std::string> out;
  while (n < 0 || static_cast<int>(out.size()) < n - 1) {
    size_t i = s.find(sep);
    if (i == std::string_view::npos) break;
    out.emplace_back(s.substr(0, i));
    s.remove_prefix(i + sep.size());
  }
  out.emplace_back(s);
  return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) { return SplitN(s, sep, -1); }

bool IsLowerUUID(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  while (true) {
    s = TrimLeftFunc(s, IsSpaceRune);
    if (s.empty()) break;
    size_t i = 0;
    while (i < s.size()) {
      auto d = DecodeRune(s.substr(i));
      if (IsSpaceRune(d.rune)) break;
      i += d.size;
    }
    out.emplace_back(s.substr(0, i));
    s.remove_prefix(i);
  }
  return out;
}

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool HasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool Contains(std::string_view s, std::string_view sub) { return s.find(sub) != std::string_view::npos; }

std::string Replace(std::string_view s, std::string_view old, std::string_view new_s, int n) {
  std::string out;
  if (old.empty()) {
    // Matches at the start and after each UTF-8 sequence.
    int done = 0;
    size_t i = 0;
    while (true) {
      if (n < 0 || done < n) {
        out.append(new_s);
        ++done;
      }
      if (i >= s.size()) break;
      size_t w = DecodeRune(s.substr(i)).size;
      out.append(s.substr(i, w));
      i += w;
    }
    return out;
  }
  int done = 0;
  while (n < 0 || done < n) {
    size_t i = s.find(old);
    if (i == std::string_view::npos) break;
    out.append(s.substr(0, i));
    out.append(new_s);
    s.remove_prefix(i + old.size());
    ++done;
  }
  out.append(s);
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view new_s) {
  return Replace(s, old, new_s, -1);
}

std::string Join(const std::vector<std::string>& elems, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < elems.size(); ++i) {
    if (i) out.append(sep);
    out.append(elems[i]);
  }
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerASCII);
  return out;
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), UpperASCII);
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerASCII(a[i]) != LowerASCII(b[i])) return false;
  return true;
}

CutResult Cut(std::string_view s, std::string_view sep) {
  size_t i = s.find(sep);
  if (i == std::string_view::npos) return {std::string(s), "", false};
  return {std::string(s.substr(0, i)), std::string(s.substr(i + sep.size())), true};
}

std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace base
